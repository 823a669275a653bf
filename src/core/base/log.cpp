#include "base/log.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/common.h>
#include <spdlog/logger.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/base_sink.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/rotating_file_sink.h>

#include "base/display_text.h"
#include "base/utf8.h"
#include "platform/platform.h"

namespace orvane::log {
namespace {

struct Observers {
    std::mutex mutex;
    std::map<int, Observer> entries;
    int nextId = 1;
};

Observers& observers() {
    static Observers instance;
    return instance;
}

constexpr const char* kPattern = "%Y/%m/%d %H:%M:%S %v";

// Standard error through the C stream, which follows a redirection made after the start (a test's,
// say); where it cannot be written, as in a windowed program on Windows, the line is dropped there
// and the other sinks still get it.
class StandardErrorSink final : public spdlog::sinks::base_sink<std::mutex> {
protected:
    void sink_it_(const spdlog::details::log_msg& message) override {
        spdlog::memory_buf_t formatted;
        formatter_->format(message, formatted);
        std::fwrite(formatted.data(), 1, formatted.size(), stderr);
        std::fflush(stderr);
    }
    void flush_() override { std::fflush(stderr); }
};

// Standard error always, the file while one is started. The sinks share one time stamp per line.
struct Sinks {
    std::shared_ptr<spdlog::sinks::dist_sink_mt> all = std::make_shared<spdlog::sinks::dist_sink_mt>();
    std::mutex fileMutex;
    std::shared_ptr<spdlog::sinks::sink> file;
};

Sinks& sinks() {
    static Sinks instance;
    return instance;
}

spdlog::logger& logger() {
    static auto instance = [] {
        // The C stream writes "\n" in its own platform's way.
        auto standardError = std::make_shared<StandardErrorSink>();
        standardError->set_formatter(
            std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local, "\n"));
        sinks().all->add_sink(standardError);
        auto created = std::make_shared<spdlog::logger>("orvane", sinks().all);
        created->flush_on(spdlog::level::trace);
        return created;
    }();
    return *instance;
}

// Control characters (C0, DEL and C1) end or forge lines and drive terminals, the line and paragraph
// separators break lines in an editor, and bidirectional and invisible format characters reorder or
// hide a line's text: they and the bytes of invalid UTF-8 are written as escapes. A backslash is
// written as one too, so that text cannot pass for an escape. Everything else, non-ASCII text
// included, stays.
bool needsEscape(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 || IsHiddenFormatCharacter(cp);
}

// Whether a text's backslashes are its own (escaped) or begin the escapes of a quoted text (Quote's
// output, whose literal backslashes are doubled already).
enum class Backslashes { Escape, AreEscapes };

std::string escapedLine(std::string_view line, Backslashes backslashes = Backslashes::Escape) {
    const auto escape = [backslashes](std::uint32_t cp) {
        return needsEscape(cp) || (cp == '\\' && backslashes == Backslashes::Escape);
    };
    bool clean = true;
    utf8::Walk(
        line, [&](std::uint32_t cp, std::string_view) { clean = clean && !escape(cp); },
        [&clean](unsigned char) { clean = false; });
    if (clean) return std::string(line);
    std::string out;
    utf8::Walk(
        line,
        [&](std::uint32_t cp, std::string_view sequence) {
            if (!escape(cp)) {
                out.append(sequence);
            } else if (cp == '\\') {
                out += "\\\\";
            } else if (cp == '\n') {
                out += "\\n";
            } else if (cp == '\r') {
                out += "\\r";
            } else if (cp == '\t') {
                out += "\\t";
            } else if (cp < 0x80) {
                out += fmt::format("\\x{:02x}", cp);
            } else {
                out += fmt::format("\\u{:04x}", cp);
            }
        },
        [&out](unsigned char byte) { out += fmt::format("\\x{:02x}", byte); });
    return out;
}

// Writes a line already escaped.
void writeEscaped(const std::string& line) {
    logger().info("{}", line);
    auto& obs = observers();
    std::scoped_lock lock(obs.mutex);
    for (auto& [id, observer] : obs.entries) observer(line);
}

// Fills a format as FormatArgs says, each piece given by `piece(text, quoted)`: the format's own
// text, a %d, %s or %v operand and the marks of a missing or extra one with `quoted` false, a %q
// operand already quoted with `quoted` true.
template <typename Piece>
std::string fill(std::string_view format, const std::vector<Arg>& args, Piece piece) {
    std::string out;
    std::size_t next = 0;
    std::size_t literal = 0;  // where the format's own text not yet written starts
    const auto flushLiteral = [&](std::size_t end) {
        if (end > literal) out += piece(format.substr(literal, end - literal), false);
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        if (format[i] != '%' || i + 1 == format.size()) continue;
        flushLiteral(i);
        const char verb = format[++i];
        literal = i + 1;
        if (verb == '%') {
            out += piece("%", false);
            continue;
        }
        if (next >= args.size()) {
            out += piece(std::string("%!") + verb + "(MISSING)", false);
            continue;
        }
        const Arg& arg = args[next++];
        out += verb == 'q' ? piece(Quote(arg.text()), true) : piece(arg.text(), false);
    }
    flushLiteral(format.size());
    for (; next < args.size(); ++next) out += piece(" %!(EXTRA " + args[next].text() + ")", false);
    return out;
}

}  // namespace

Result<void> StartFile(const std::filesystem::path& path, std::size_t maxBytes, std::size_t keep) {
    namespace fs = std::filesystem;
    const fs::path folder = path.parent_path();
    if (!folder.empty()) {
        if (auto made = platform::MakePrivateFolder(folder); !made) return made;
    }
    spdlog::file_event_handlers events;
    // Each file the sink opens, the first and every one after a rotation, is made here, its owner's
    // alone from its first moment, before the sink opens it (which would make it with the process's
    // umask); a folder removed meanwhile is made again the same way, never by the sink.
    events.before_open = [](const spdlog::filename_t& name) {
        const fs::path file(name);
        auto made = file.parent_path().empty() ? Result<void>() : platform::MakePrivateFolder(file.parent_path());
        if (made) made = platform::MakePrivateFile(file);
        if (!made) throw spdlog::spdlog_ex(made.error().message);
    };
    std::shared_ptr<spdlog::sinks::sink> file;
    try {
        file = std::make_shared<spdlog::sinks::rotating_file_sink_mt>(path.native(), maxBytes, keep, false, events);
        file->set_formatter(std::make_unique<spdlog::pattern_formatter>(kPattern, spdlog::pattern_time_type::local));
    } catch (const spdlog::spdlog_ex& failed) {
        return Fail(ErrorKind::Storage, "open " + platform::PathText(path) + ": " + failed.what());
    } catch (const std::bad_alloc&) {
        return Fail(ErrorKind::Storage, "out of memory");
    }
    logger();  // standard error first
    auto& all = sinks();
    std::scoped_lock lock(all.fileMutex);
    if (all.file != nullptr) all.all->remove_sink(all.file);
    all.file = std::move(file);
    all.all->add_sink(all.file);
    return {};
}

void StopFile() {
    auto& all = sinks();
    std::scoped_lock lock(all.fileMutex);
    if (all.file == nullptr) return;
    all.all->remove_sink(all.file);
    all.file.reset();
}

void WriteLine(std::string_view text) {
    writeEscaped(escapedLine(text));
}

void PrintArgs(const std::vector<Arg>& args) {
    std::string line;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (i > 0) line += ' ';
        line += args[i].text();
    }
    WriteLine(line);
}

std::string Quote(std::string_view text) {
    std::string out;
    utf8::AppendQuoted(
        out, text,
        [](std::uint32_t cp) -> std::string {
            switch (cp) {
                case '\a':
                    return "\\a";
                case '\b':
                    return "\\b";
                case '\f':
                    return "\\f";
                case '\v':
                    return "\\v";
                case 0x2028:
                case 0x2029:
                case 0xFEFF:
                    return fmt::format("\\u{:04x}", cp);
                default:
                    return cp < 0x20 || cp == 0x7f ? fmt::format("\\x{:02x}", cp) : std::string();
            }
        },
        [](unsigned char byte) { return fmt::format("\\x{:02x}", byte); });
    return out;
}

std::string FormatArgs(std::string_view format, const std::vector<Arg>& args) {
    return fill(format, args, [](std::string_view text, bool) { return std::string(text); });
}

void PrintfArgs(std::string_view format, const std::vector<Arg>& args) {
    writeEscaped(fill(format, args, [](std::string_view text, bool quoted) {
        return escapedLine(text, quoted ? Backslashes::AreEscapes : Backslashes::Escape);
    }));
}

int AddObserver(Observer observer) {
    auto& obs = observers();
    std::scoped_lock lock(obs.mutex);
    const int id = obs.nextId++;
    obs.entries.emplace(id, std::move(observer));
    return id;
}

void RemoveObserver(int id) {
    auto& obs = observers();
    std::scoped_lock lock(obs.mutex);
    obs.entries.erase(id);
}

}  // namespace orvane::log
