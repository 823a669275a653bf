#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/log.h"
#include "test_support.h"

namespace orvane::log {
namespace {

// Standard error goes to a file while this lives; lines() reads back what was written.
class StderrToFile {
public:
    StderrToFile() : m_path((m_dir.path() / "stderr.txt").string()) {
        std::fflush(stderr);
        m_saved = dup(fileno(stderr));
        m_file = std::fopen(m_path.c_str(), "w");
        dup2(fileno(m_file), fileno(stderr));
    }
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    ~StderrToFile() { restore(); }

    std::vector<std::string> lines() {
        restore();
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void restore() {
        if (m_file == nullptr) return;
        std::fflush(stderr);
        dup2(m_saved, fileno(stderr));
        close(m_saved);
        std::fclose(m_file);
        m_file = nullptr;
    }

    test::TempDir m_dir;
    std::string m_path;
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

struct QuoteCase {
    std::string text;
    std::string quoted;
};

class QuoteTable : public ::testing::TestWithParam<QuoteCase> {};

TEST_P(QuoteTable, EscapesAsAProgrammerExpects) {
    EXPECT_EQ(Quote(GetParam().text), GetParam().quoted);
}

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
    EXPECT_EQ(FormatArgs("%d %d", {Arg(1)}), "1 %!d(MISSING)");
}

TEST(Log, PlainFormJoinsWithBlanks_LinesCarryTheLocalTime) {
    test::ScopedTimeZone zone("UTC0");
    StderrToFile written;
    test::LogCapture capture;
    Print("Logged in user:", std::int64_t{42}, "Ann Example");
    Print("Existing session found for", "");

    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{"Logged in user: 42 Ann Example", "Existing session found for "}));
    const auto lines = written.lines();
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines[0];
    EXPECT_TRUE(
        std::regex_match(line, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Logged in user: 42 Ann Example)")))
        << line;
}

struct LineCase {
    const char* name;
    std::string text;
    std::string line;  // as written
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

// Text from outside cannot break a line, forge one or drive the terminal; ordinary text is kept.
TEST_P(LineTable, ControlCharactersAreEscapedOrdinaryTextIsKept) {
    test::LogCapture capture;
    Print("Heartbeat failed:", GetParam().text);
    Printf("Invalid timestamp for alert %d: %s", 5, GetParam().text);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Heartbeat failed: " + GetParam().line,
                                                         "Invalid timestamp for alert 5: " + GetParam().line}));
}

INSTANTIATE_TEST_SUITE_P(
    Log, LineTable,
    ::testing::Values(LineCase{"plain", "Session expired", "Session expired"},
                      LineCase{"nonAscii", "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\xa5 \xd7\xa9",
                               "caf\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x94\xa5 \xd7\xa9"},
                      // A user name that reorders or breaks the line in an editor or a terminal.
                      LineCase{"separatorsAndBidirectionalControls",
                               "Existing session found for Ann\xe2\x80\xa8x\xe2\x80\xae"
                               "dilav\xe2\x81\xa6y\xe2\x80\x8b",
                               R"(Existing session found for Ann\u2028x\u202edilav\u2066y\u200b)"},
                      LineCase{"quotesAndBackslashKept", R"(say "hi" C:\path)", R"(say "hi" C:\path)"},
                      LineCase{"forgedLine", "x\n2024/03/05 14:07:09 Session validated",
                               R"(x\n2024/03/05 14:07:09 Session validated)"},
                      LineCase{"carriageReturn", "ok\rHeartbeat OK", R"(ok\rHeartbeat OK)"},
                      LineCase{"tab", "a\tb", R"(a\tb)"},
                      LineCase{"terminalEscape", "\x1b[31mred\x1b]0;title\x07", R"(\x1b[31mred\x1b]0;title\x07)"},
                      LineCase{"nulAndDel", std::string("a\0b\x7f", 4), R"(a\x00b\x7f)"},
                      LineCase{"c1Control",
                               "a\xc2\x9b"
                               "2J",
                               R"(a\u009b2J)"},
                      LineCase{"invalidUtf8", "bad\xff\xc3(", R"(bad\xff\xc3()"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Log, EscapedTextStaysOneLineOnStandardError) {
    StderrToFile written;
    Print("Login failed:", "no\r\nsuch\nuser\x1b[2K");
    Print("Logged in user:", std::int64_t{3}, "Ann");

    const auto lines = written.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(R"( Login failed: no\r\nsuch\nuser\x1b[2K)")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" Logged in user: 3 Ann")) << lines[1];
}

}  // namespace
}  // namespace orvane::log
