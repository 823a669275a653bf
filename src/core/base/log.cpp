#include "base/log.h"

#include <map>
#include <memory>
#include <mutex>

#include <fmt/format.h>
#include <spdlog/logger.h>
#include <spdlog/sinks/stdout_sinks.h>

#include "base/display_text.h"
#include "base/utf8.h"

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

spdlog::logger& logger() {
    static auto instance = [] {
        auto sink = std::make_shared<spdlog::sinks::stderr_sink_mt>();
        auto created = std::make_shared<spdlog::logger>("orvane", sink);
        created->set_pattern("%Y/%m/%d %H:%M:%S %v", spdlog::pattern_time_type::local);
        created->flush_on(spdlog::level::trace);
        return created;
    }();
    return *instance;
}

// Control characters (C0, DEL and C1) end or forge lines and drive terminals, the line and paragraph
// separators break lines in an editor, and bidirectional and invisible format characters reorder or
// hide a line's text: they and the bytes of invalid UTF-8 are written as escapes. Everything else,
// non-ASCII text included, stays.
bool needsEscape(std::uint32_t cp) {
    return cp < 0x20 || (cp >= 0x7f && cp <= 0x9f) || cp == 0x2028 || cp == 0x2029 || IsHiddenFormatCharacter(cp);
}

std::string escapedLine(std::string_view line) {
    bool clean = true;
    utf8::Walk(
        line, [&clean](std::uint32_t cp, std::string_view) { clean = clean && !needsEscape(cp); },
        [&clean](unsigned char) { clean = false; });
    if (clean) return std::string(line);
    std::string out;
    utf8::Walk(
        line,
        [&out](std::uint32_t cp, std::string_view sequence) {
            if (!needsEscape(cp)) {
                out.append(sequence);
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

}  // namespace

void WriteLine(std::string_view text) {
    const std::string line = escapedLine(text);
    logger().info("{}", line);
    auto& obs = observers();
    std::scoped_lock lock(obs.mutex);
    for (auto& [id, observer] : obs.entries) observer(line);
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
    std::string out;
    std::size_t next = 0;
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%' || i + 1 == format.size()) {
            out += c;
            continue;
        }
        const char verb = format[++i];
        if (verb == '%') {
            out += '%';
            continue;
        }
        if (next >= args.size()) {
            out += "%!";
            out += verb;
            out += "(MISSING)";
            continue;
        }
        const Arg& arg = args[next++];
        if (verb == 'q') {
            out += Quote(arg.text());
        } else {
            out += arg.text();
        }
    }
    for (; next < args.size(); ++next) out += " %!(EXTRA " + args[next].text() + ")";
    return out;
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
