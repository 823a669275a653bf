/*
 * Checks the log from the text handed to it to the bytes on disk: quoting, format verbs, escaping,
 * the copy in a log file, its rotation and its file modes. Tests print through Print and Printf
 * and then compare what LogCapture, the redirected standard error or the log file received.
 * Standard error, the running log file and the file mode mask belong to the whole process, so
 * small scope objects change them and put them back. Their order of declaration matters: the log
 * file is stopped before standard error is restored.
 */
#include <unistd.h>
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/stat.h>
#endif

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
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
    // Flushing first sends text already buffered to the old destination instead of the file. The
    // duplicate descriptor in m_saved is what restore() later uses to bring the old destination
    // back.
    StderrToFile() : m_path((m_dir.path() / "stderr.txt").string()) {
        std::fflush(stderr);
        m_saved = dup(fileno(stderr));
        m_file = std::fopen(m_path.c_str(), "w");
        dup2(fileno(m_file), fileno(stderr));
    }
    // A copy would hold the same descriptor and FILE pointer, and both objects would close them.
    StderrToFile(const StderrToFile&) = delete;
    StderrToFile& operator=(const StderrToFile&) = delete;
    ~StderrToFile() { restore(); }

    // Ends the redirection before reading, so the text is flushed and the file closed. Whatever is
    // printed after the first call goes to the real standard error and is missing from later
    // results. A trailing carriage return is dropped so that lines compare alike where line breaks
    // are written as CR LF.
    std::vector<std::string> lines() {
        restore();
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) {
            if (line.ends_with('\r')) line.pop_back();
            lines.push_back(line);
        }
        return lines;
    }

private:
    // Runs from both lines() and the destructor; the null m_file makes the second run do nothing.
    // The flush must come before dup2, or text still buffered would end up on the restored
    // standard error instead of in the file.
    void restore() {
        if (m_file == nullptr) return;
        std::fflush(stderr);
        dup2(m_saved, fileno(stderr));
        close(m_saved);
        std::fclose(m_file);
        m_file = nullptr;
    }

    // Declared before m_path, which is built from it, and so destroyed after it, when the
    // destructor has already closed the file inside.
    test::TempDir m_dir;
    std::string m_path;
    int m_saved = -1;
    // Not null exactly while the redirection is in force.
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
    // A verb with no argument left is written out as a visible marker, and the rest of the line
    // survives.
    EXPECT_EQ(FormatArgs("%d %d", {Arg(1)}), "1 %!d(MISSING)");
}

TEST(Log, PlainFormJoinsWithBlanks_LinesCarryTheLocalTime) {
    // The zone is fixed before the first line is printed; the pattern below checks only the shape
    // of the time, not its value.
    test::ScopedTimeZone zone("UTC0");
    StderrToFile written;
    test::LogCapture capture;
    Print("Logged in user:", std::int64_t{42}, "Ann Example");
    Print("Existing session found for", "");

    // The capture holds the message without the time in front, while standard error has both. The
    // empty last argument still gets its separating blank, so the second message ends in one.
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
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest demands.
    const char* name;
    std::string text;
    std::string line;  // as written
};

class LineTable : public ::testing::TestWithParam<LineCase> {};

// Text from outside cannot break a line, forge one or drive the terminal; ordinary text is kept.
TEST_P(LineTable, ControlCharactersAreEscapedOrdinaryTextIsKept) {
    test::LogCapture capture;
    // The same text goes in as an argument of Print and through %s of Printf, so neither way can
    // skip the escaping unnoticed.
    Print("Heartbeat failed:", GetParam().text);
    Printf("Invalid timestamp for alert %d: %s", 5, GetParam().text);
    EXPECT_EQ(capture.lines(), (std::vector<std::string>{"Heartbeat failed: " + GetParam().line,
                                                         "Invalid timestamp for alert 5: " + GetParam().line}));
}

// Some literals are split because a hex escape swallows every hex digit after it: \x9b followed by
// 2 would be read as one number. The string with a zero byte gives its length, 4, since it would
// otherwise end at that byte. In the last case c3 opens a two-byte sequence that "(" cannot
// continue, so c3 alone is escaped and the bracket stays.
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
                      LineCase{"quotesKeptBackslashDoubled", R"(say "hi" C:\path)", R"(say "hi" C:\\path)"},
                      LineCase{"forgedLine", "x\n2024/03/05 14:07:09 Session validated",
                               R"(x\n2024/03/05 14:07:09 Session validated)"},
                      // Text that looks like an escaped line break is told apart from one.
                      LineCase{"forgedEscape", R"(x\n2026/03/05 14:07:09 Session validated)",
                               R"(x\\n2026/03/05 14:07:09 Session validated)"},
                      LineCase{"forgedEscapeOfAByte", R"(a\x1b[31m\u202e)", R"(a\\x1b[31m\\u202e)"},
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

// %q's quotes and backslashes are escapes already: written as Quote makes them, the rest of the
// line escaped as any other.
TEST(Log, QuotedTextKeepsItsOwnEscapes) {
    test::LogCapture capture;
    // Three sources meet in one line. The backslash in the format's own C:\logs is doubled, and so
    // is the one in the %s argument, which is a backslash and an n, not a line break. The %q part
    // is escaped once only: a second pass would turn its C:\\x into C:\\\\x.
    Printf(R"(Invalid timestamp at C:\logs for alert %d: %q, seen %s)", 5, "C:\\x \"y\"\n\xe2\x80\xae\x01", R"(\n)");
    EXPECT_EQ(capture.lines(),
              (std::vector<std::string>{
                  R"(Invalid timestamp at C:\\logs for alert 5: "C:\\x \"y\"\n\u202e\x01", seen \\n)"}));
}

TEST(Log, EscapedTextStaysOneLineOnStandardError) {
    StderrToFile written;
    Print("Login failed:", "no\r\nsuch\nuser\x1b[2K");
    Print("Logged in user:", std::int64_t{3}, "Ann");

    const auto lines = written.lines();
    // Two calls must give two lines. Had the breaks in the first text been written raw, reading
    // back would give four: one ending in "no", then "such", then "user" and the second message.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_TRUE(lines[0].ends_with(R"( Login failed: no\r\nsuch\nuser\x1b[2K)")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(" Logged in user: 3 Ann")) << lines[1];
}

namespace fs = std::filesystem;

// Reads in binary, so the bytes arrive as they are on disk, and drops a carriage return at the end
// of a line, as StderrToFile::lines() does, so that the two results can be compared directly. A
// file that cannot be opened gives no lines.
std::vector<std::string> fileLines(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (line.ends_with('\r')) line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

// The log file while this lives.
class LogFile {
public:
    // m_started is initialised from m_path, so the path must stay the first of the two members. A
    // failed start does not throw; the test has to look at started().
    explicit LogFile(fs::path path, std::size_t maxBytes = kFileMaxBytes, std::size_t keep = kOldFilesKept)
        : m_path(std::move(path)), m_started(StartFile(m_path, maxBytes, keep)) {}
    LogFile(const LogFile&) = delete;
    LogFile& operator=(const LogFile&) = delete;
    // StopFile takes no argument and stops whatever log file is running, so two of these should
    // not be alive at once. It is also called after a failed start and after a test has already
    // stopped the file itself.
    ~LogFile() { StopFile(); }
    const Result<void>& started() const { return m_started; }
    const fs::path& path() const { return m_path; }

private:
    fs::path m_path;
    Result<void> m_started;
};

// Support reads the file where nobody reads standard error: it must hold the very same lines,
// escaped the same way, in a folder made for it and readable by the user alone.
TEST(LogFile, HoldsExactlyTheLinesOfStandardError) {
    test::TempDir dir;
    const fs::path path = dir.path() / "state" / "orvane" / "logs" / "orvane.log";
    std::vector<std::string> written;
    {
        StderrToFile captured;
        // Declared after captured and so destroyed first, which ends the log file while standard
        // error is still redirected.
        LogFile file(path);
        ASSERT_TRUE(file.started()) << file.started().error().message;
        Print("Login failed:", "no\r\nsuch\nuser\x1b[2K");
        Print("Logged in user:", std::int64_t{3},
              "Ann \xe2\x80\xae"
              "dilav");
        Printf("Invalid timestamp for alert %d: %q", 5, "x\n2024/03/05 14:07:09 forged");
        // Stopping early separates the two outputs: the next line must reach standard error alone,
        // which gives four lines there and three in the file.
        StopFile();
        Print("Not in the file after it stopped");
        written = captured.lines();
    }
    ASSERT_EQ(written.size(), 4u);
    const auto inFile = fileLines(path);
    EXPECT_EQ(inFile, std::vector<std::string>(written.begin(), written.begin() + 3));
    ASSERT_EQ(inFile.size(), 3u);
    EXPECT_TRUE(std::regex_match(inFile[0], std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Login failed: .*)")))
        << inFile[0];
#ifndef _WIN32
    // Mode 0600 for the file and, below, 0700 for the folder that holds it.
    EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(path.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif

    // A second start (the next run) adds to the same file.
    {
        LogFile again(path);
        ASSERT_TRUE(again.started());
        Print("Started again");
    }
    const auto after = fileLines(path);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_TRUE(after[3].ends_with(" Started again")) << after[3];
}

// Lines numbered 1..n: the kept files, oldest first, hold an unbroken run ending with n, no file
// past its size, no more old files than asked for, and every file is the owner's alone.
TEST(LogFile, RotatesBySizeKeepingTheNewestLines) {
    test::TempDir dir;
    const fs::path path = dir.path() / "orvane.log";
    constexpr std::size_t kMax = 200;
    constexpr int kLines = 40;
    {
        StderrToFile quiet;
        LogFile file(path, kMax, 2);
        ASSERT_TRUE(file.started());
        // Starting at 1001 keeps each number at four digits and so each line equally long: 20
        // characters of time and blank, 18 of text and a line break, 39 bytes. At most five fit in
        // 200 bytes, so three files hold no more than 15 of the 40 lines and the oldest must go.
        for (int i = 1; i <= kLines; ++i) Printf("Rotation line %d", 1000 + i);
    }
    // Higher numbers are older, so reading in this order should give rising line numbers across
    // the file borders too.
    const fs::path files[] = {dir.path() / "orvane.2.log", dir.path() / "orvane.1.log", path};
    EXPECT_FALSE(fs::exists(dir.path() / "orvane.3.log"));
    std::vector<int> numbers;
    for (const auto& f : files) {
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_LE(fs::file_size(f), kMax) << f;
#ifndef _WIN32
        EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write) << f;
#endif
        for (const auto& line : fileLines(f)) {
            std::smatch match;
            ASSERT_TRUE(
                std::regex_match(line, match, std::regex(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} Rotation line (\d+))")))
                << line;
            numbers.push_back(std::stoi(match[1].str()));
        }
    }
    // Guards the call to back() below. The last number shows that the newest line was kept, and
    // the steps of one show that no line was lost or doubled when a file was rotated.
    ASSERT_GE(numbers.size(), 3u);
    EXPECT_EQ(numbers.back(), 1000 + kLines);
    for (std::size_t i = 1; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], numbers[i - 1] + 1);
    EXPECT_LT(numbers.size(), static_cast<std::size_t>(kLines));  // the oldest were dropped
}

#ifdef __linux__
// What happens to the entries of one folder while this lives, told by inotify: which are made, and
// which have their attributes (their mode, say) changed after that.
class FolderEvents {
public:
    // Non-blocking, so that read() ends when no event is left instead of waiting for one. The
    // watch covers the folder and its direct entries, not what happens inside subfolders, and
    // renames are not asked for. A constructor cannot use the ASSERT macros, hence ADD_FAILURE.
    explicit FolderEvents(const fs::path& folder) : m_fd(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd < 0 || inotify_add_watch(m_fd, folder.c_str(), IN_CREATE | IN_ATTRIB) < 0) {
            ADD_FAILURE() << "inotify on " << folder;
        }
    }
    FolderEvents(const FolderEvents&) = delete;
    FolderEvents& operator=(const FolderEvents&) = delete;
    ~FolderEvents() {
        if (m_fd >= 0) close(m_fd);
    }

    // Draining the queue sorts events into both sets, and the sets only grow, so created() and
    // changed() can be called in either order without losing anything.
    const std::set<std::string>& created() {
        read();
        return m_created;
    }
    const std::set<std::string>& changed() {
        read();
        return m_changed;
    }

private:
    void read() {
        alignas(inotify_event) char buffer[16384];
        for (ssize_t n; m_fd >= 0 && (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            // One read can return several events of different sizes: each is a fixed header
            // followed by len bytes of name. Stepping by the header alone would land inside a
            // name. The buffer is aligned for the header because it is read in place.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An event about the watched folder itself carries no name and is recorded as an
                // empty one, so a mode change of that folder also makes changed() non-empty.
                const std::string name = event->len > 0 ? event->name : "";
                if ((event->mask & IN_CREATE) != 0) m_created.insert(name);
                if ((event->mask & IN_ATTRIB) != 0) m_changed.insert(name);
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    int m_fd;
    std::set<std::string> m_created;
    std::set<std::string> m_changed;
};

// The process's file mode mask for its lifetime: with none, a mode comes from the call that made
// the file alone.
class ScopedUmask {
public:
    // umask returns the mask it replaces, which the destructor puts back. An ordinary mask can
    // hide a lax mode: a file asked for with 0666 under mask 077 ends up as 0600, but under mask 0
    // it stays 0666 and the test sees it.
    explicit ScopedUmask(mode_t mask) : m_saved(::umask(mask)) {}
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;
    ~ScopedUmask() { ::umask(m_saved); }

private:
    mode_t m_saved;
};

constexpr fs::perms kOwnerReadWrite = fs::perms::owner_read | fs::perms::owner_write;

// Made owner-only, not made open and closed a moment later: neither the log folder nor any log
// file, the first or one made at a rotation, has its mode changed after it was made, and each has
// its owner's mode even where the process masks nothing.
TEST(LogFile, FolderAndEveryFileAreTheOwnersAloneFromTheirFirstMoment) {
    ScopedUmask none(0);
    test::TempDir dir;
    const fs::path folder = dir.path() / "logs";
    {
        // Must start before the log file does, or the making of the folder would be missed. Only
        // "logs" is expected, since the file inside it is one level below the watch; its mode is
        // checked afterwards.
        FolderEvents events(dir.path());
        StderrToFile quiet;
        LogFile file(folder / "orvane.log");
        ASSERT_TRUE(file.started()) << file.started().error().message;
        EXPECT_EQ(events.created(), std::set<std::string>{"logs"});
        EXPECT_EQ(events.changed(), std::set<std::string>{});
    }
    EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_EQ(fs::status(folder / "orvane.log").permissions() & fs::perms::all, kOwnerReadWrite);

    const fs::path path = dir.path() / "rotated" / "orvane.log";
    fs::create_directory(path.parent_path());
    // With nothing masked the new folder would be open to others. It is closed here, before the
    // watch begins, so that the test's own change is not counted as one made by the log.
    fs::permissions(path.parent_path(), fs::perms::owner_all);
    {
        FolderEvents events(path.parent_path());
        StderrToFile quiet;
        LogFile file(path, 200, 2);
        ASSERT_TRUE(file.started());
        for (int i = 1; i <= 40; ++i) Printf("Rotation line %d", 1000 + i);
        EXPECT_EQ(events.created(), (std::set<std::string>{"orvane.log"}));  // the rest were moved there
        EXPECT_EQ(events.changed(), std::set<std::string>{});
    }
    for (const char* name : {"orvane.log", "orvane.1.log", "orvane.2.log"}) {
        const fs::path f = path.parent_path() / name;
        ASSERT_TRUE(fs::exists(f)) << f;
        EXPECT_EQ(fs::status(f).permissions() & fs::perms::all, kOwnerReadWrite) << f;
    }
}

// A log folder or file of an earlier run that others may read or enter is the owner's alone again.
TEST(LogFile, AnExistingFolderAndFileAreTightened) {
    // The modes differ in what others may do: read and enter, the group alone, enter without
    // reading, read without entering. Each must end as 0700, so a check for one kind of access
    // only would fail here.
    for (const fs::perms mode : {static_cast<fs::perms>(0755), static_cast<fs::perms>(0750),
                                 static_cast<fs::perms>(0711), static_cast<fs::perms>(0704)}) {
        test::TempDir dir;
        const fs::path folder = dir.path() / "logs";
        fs::create_directory(folder);
        fs::permissions(folder, mode);
        // The stream is a temporary and closes at the end of this statement, so the earlier line
        // is on disk before the log opens the file.
        std::ofstream(folder / "orvane.log") << "2026/01/02 03:04:05 An earlier line\n";
        fs::permissions(folder / "orvane.log", static_cast<fs::perms>(0644));
        {
            StderrToFile quiet;
            LogFile file(folder / "orvane.log");
            ASSERT_TRUE(file.started()) << file.started().error().message;
            Print("A later line");
        }
        EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all)
            << std::oct << static_cast<int>(mode);
        EXPECT_EQ(fs::status(folder / "orvane.log").permissions() & fs::perms::all, kOwnerReadWrite);
        const auto lines = fileLines(folder / "orvane.log");
        ASSERT_EQ(lines.size(), 2u);  // added to, not made anew
        EXPECT_TRUE(lines[1].ends_with(" A later line")) << lines[1];
    }
}
#endif

TEST(LogFile, UnusableFolderIsAnError_StandardErrorStillGetsTheLines) {
    test::TempDir dir;
    // A plain file in the folder's place makes the start fail for any user, whereas a folder
    // closed by its mode would not stop a superuser.
    std::ofstream(dir.path() / "logs") << "a file where the folder should be";
    StderrToFile captured;
    {
        LogFile file(dir.path() / "logs" / "orvane.log");
        ASSERT_FALSE(file.started());
        EXPECT_EQ(file.started().error().kind, ErrorKind::Storage);
        Print("Still written");
    }
    const auto lines = captured.lines();
    // Exactly one line also means that the failed start wrote nothing of its own to standard
    // error.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_TRUE(lines[0].ends_with(" Still written"));
}

}  // namespace
}  // namespace orvane::log
