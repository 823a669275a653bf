#pragma once

// The process-wide logger: any thread; each line is written whole.

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/error.h"

// The process-wide logger. Every line goes to standard error as
// "2024/03/05 14:07:09 <text>" (local time), and to the log file once one is started. Nothing
// logged here may hold a password or a token.
namespace orvane::log {

inline constexpr std::size_t kFileMaxBytes = 1024 * 1024;
inline constexpr std::size_t kOldFilesKept = 3;

// From now on every line also goes to the file at `path`, exactly as standard error gets it.
// The file is rotated by size: before a line would take it past `maxBytes`, orvane.log becomes
// orvane.1.log, orvane.1.log becomes orvane.2.log and so on, the one past `keep` dropped. The
// folder is made when missing, and it and every file are their owner's alone from the first moment
// (platform::MakePrivateFolder, MakePrivateFile); a folder or a file already there that others may
// read or enter is made so. A second call replaces the first file.
Result<void> StartFile(const std::filesystem::path& path, std::size_t maxBytes = kFileMaxBytes,
                       std::size_t keep = kOldFilesKept);
// Lines go to standard error only again; the file is closed.
void StopFile();

// One operand of a log call.
class Arg {
public:
    template <std::integral I>
    requires(!std::same_as<I, bool>) Arg(I value)
        : m_text(std::to_string(value)), m_isText(false) {}                 // NOLINT(google-explicit-constructor)
    Arg(bool value) : m_text(value ? "true" : "false"), m_isText(false) {}  // NOLINT
    Arg(std::string_view text) : m_text(text), m_isText(true) {}            // NOLINT
    Arg(const std::string& text) : m_text(text), m_isText(true) {}          // NOLINT
    Arg(const char* text) : m_text(text), m_isText(true) {}                 // NOLINT
    Arg(const Error& error) : m_text(error.message), m_isText(true) {}      // NOLINT

    const std::string& text() const { return m_text; }

private:
    std::string m_text;
    bool m_isText;
};

// Writes one finished line (without the time prefix). Text from outside cannot break or forge a
// line: control characters are written as escapes (\n, \r, \t, \x1b, \u0085), bytes of invalid
// UTF-8 as \xNN, and a backslash as \\ (text cannot pass for an escape); printable text, non-ASCII
// included, is written as it is.
void WriteLine(std::string_view line);

// Joins the operands with single blanks: Print("Login failed:", err) -> "Login failed: <message>".
void PrintArgs(const std::vector<Arg>& args);
template <typename... A>
void Print(const A&... args) {
    PrintArgs({Arg(args)...});
}

// Fills a format: %d decimal integer, %s text unchanged, %q quoted and escaped text,
// %v default form (an error's message), %% a percent sign.
std::string FormatArgs(std::string_view format, const std::vector<Arg>& args);
// Writes the filled format as WriteLine does, but for a %q operand's escapes, which are written as
// Quote makes them (its own backslashes are doubled already).
void PrintfArgs(std::string_view format, const std::vector<Arg>& args);
template <typename... A>
void Printf(std::string_view format, const A&... args) {
    PrintfArgs(format, {Arg(args)...});
}

// Quotes a text as a programmer expects: double quotes, with backslash escapes for quotes,
// backslashes and control characters; invalid UTF-8 bytes are written as \xNN.
std::string Quote(std::string_view text);

// Observers see every line (without the time prefix) in addition to standard error.
using Observer = std::function<void(std::string_view line)>;
int AddObserver(Observer observer);
void RemoveObserver(int id);

}  // namespace orvane::log
