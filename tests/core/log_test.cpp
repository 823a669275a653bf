/*
 * Checks how log text is built and where it goes: quoting, the printf-like verbs, and the plain
 * form that joins its values with blanks. The first two are compared as returned strings. The last
 * is checked in two places, a LogCapture and a file put in place of stderr, since the line written
 * there also carries a time.
 */
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>

#include <gtest/gtest.h>

#include "log.h"
#include "test_support.h"

namespace orvane::log {
namespace {

struct QuoteCase {
    std::string text;
    std::string quoted;
};

class QuoteTable : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTable, EscapesAsAProgrammerExpects) {
    EXPECT_EQ(Quote(GetParam().text), GetParam().quoted);
}

// Valid UTF-8 such as the accented letter stays as it is, but a stray 0xff, control characters and
// the line separator U+2028 come out as escapes.
INSTANTIATE_TEST_SUITE_P(Log, QuoteTable,
                         ::testing::Values(QuoteCase{"2024-03-05T14:07:09Z", R"("2024-03-05T14:07:09Z")"},
                                           QuoteCase{"say \"hi\"\\", R"("say \"hi\"\\")"},
                                           QuoteCase{"a\nb\tc\r", R"("a\nb\tc\r")"},
                                           QuoteCase{std::string("\x01\x7f", 2), R"("\x01\x7f")"},
                                           QuoteCase{"caf\xc3\xa9", "\"caf\xc3\xa9\""},
                                           QuoteCase{"bad\xff", R"("bad\xff")"},
                                           QuoteCase{"\xe2\x80\xa8", R"("\u2028")"}, QuoteCase{"", R"("")"}));

TEST(Log, FormatVerbs) {
    const Error error{"day out of range"};
    EXPECT_EQ(FormatArgs("Invalid timestamp for alert %d: %q: %v", {Arg(7), Arg("2024-02-30 1:00:00"), Arg(error)}),
              R"(Invalid timestamp for alert 7: "2024-02-30 1:00:00": day out of range)");
    EXPECT_EQ(FormatArgs("%s and %d%%", {Arg("text"), Arg(-3)}), "text and -3%");
    // A verb with no argument left is marked in the text itself.
    EXPECT_EQ(FormatArgs("%d %d", {Arg(1)}), "1 %!d(MISSING)");
}

TEST(Log, PlainFormJoinsWithBlanks_LinesCarryTheLocalTime) {
    test::ScopedTimeZone zone("UTC0");
    test::TempDir dir;
    const std::string path = (dir.path() / "stderr.txt").string();
    // Flushed before the descriptor is swapped, or earlier output could land in the file; the
    // second flush does the same for the lines under test before stderr is put back.
    std::fflush(stderr);
    const int saved = dup(fileno(stderr));
    std::FILE* file = std::fopen(path.c_str(), "w");
    dup2(fileno(file), fileno(stderr));
    test::LogCapture capture;
    Print("Logged in user:", std::int64_t{42}, "Ann Example");
    Print("Existing session found for", "");
    std::fflush(stderr);
    dup2(saved, fileno(stderr));
    close(saved);
    std::fclose(file);

    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Logged in user: 42 Ann Example", "Existing session found for "}));
    std::ifstream in(path);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Logged in user: 42 Ann Example)")))
        << line;
}

}  // namespace
}  // namespace orvane::log
