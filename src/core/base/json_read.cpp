/*
 * Repairs bad characters in JSON text, then parses it with nlohmann::json and turns parser
 * exceptions into BadReply errors. The parse functions share one wrapper, which sanitises first
 * and hands the result to a small lambda choosing the strict, ordered or first-value parse. The
 * depth-limited variant scans the raw text beforehand and then joins the same path. Two helpers at
 * the end word the type errors for the typed readers.
 */
#include "base/json_read.h"

#include <new>
#include <sstream>

#include "base/utf8.h"

namespace orvane::json {
namespace {

// Copies a text only from its first change on.
class Rewrite {
public:
    explicit Rewrite(std::string_view text) : m_text(text) {}
    // Calls must come in ascending, non-overlapping order: m_copied marks how much of the source
    // is already dealt with, and the stretch from there to pos is copied unchanged.
    void replace(std::size_t pos, std::size_t length, std::string_view with) {
        if (!m_out) m_out.emplace();
        m_out->append(m_text.substr(m_copied, pos - m_copied));
        m_out->append(with);
        m_copied = pos + length;
    }
    std::optional<std::string> finish() {
        if (m_out) m_out->append(m_text.substr(m_copied));
        // Without a replacement this stays empty, which tells the caller to go on using its own
        // text.
        return std::move(m_out);
    }

private:
    std::string_view m_text;
    std::size_t m_copied = 0;
    std::optional<std::string> m_out;
};

// The value of four hex digits at text[pos], or -1.
long hex4(std::string_view text, std::size_t pos) {
    // An escape cut off by the end of the text gives -1, which neither surrogate test accepts.
    if (pos + 4 > text.size()) return -1;
    long value = 0;
    for (std::size_t i = pos; i < pos + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0) return -1;
        value = value * 16 + digit;
    }
    return value;
}

bool isHighSurrogate(long cp) {
    return cp >= 0xD800 && cp <= 0xDBFF;
}
bool isLowSurrogate(long cp) {
    return cp >= 0xDC00 && cp <= 0xDFFF;
}

// Runs a parse on the sanitised text; every failure, an allocation failure included, is an error.
template <typename Parse>
auto parseSanitised(std::string_view text, Parse parse) -> decltype(parse(text)) {
    try {
        // The repaired string must live through the parse, since the parser gets only a view of
        // it.
        const auto clean = SanitizeText(text);
        return parse(clean ? std::string_view(*clean) : text);
    } catch (const nlohmann::json::exception& e) {
        return Fail(ErrorKind::BadReply, e.what());
    } catch (const std::bad_alloc&) {
        return Fail(ErrorKind::BadReply, "out of memory");
    }
}

}  // namespace

std::optional<std::string> SanitizeText(std::string_view text) {
    Rewrite out(text);
    bool inString = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            const std::size_t width = utf8::SequenceLength(text, i);
            if (width == 0) {
                out.replace(i, 1, "\xEF\xBF\xBD");
                ++i;
            } else {
                i += width;
            }
            continue;
        }
        if (!inString) {
            // Outside strings only the opening quote matters; a stray backslash there is left for
            // the parser to reject.
            inString = c == '"';
            ++i;
            continue;
        }
        if (c == '"') {
            inString = false;
            ++i;
            continue;
        }
        if (c != '\\' || i + 1 >= text.size()) {
            ++i;
            continue;
        }
        if (text[i + 1] != 'u') {
            // A two-character escape, which the parser judges; a non-ASCII byte after the
            // backslash is looked at on its own.
            i += static_cast<unsigned char>(text[i + 1]) < 0x80 ? 2 : 1;
            continue;
        }
        const long cp = hex4(text, i + 2);
        if (isHighSurrogate(cp) && i + 12 <= text.size() && text[i + 6] == '\\' && text[i + 7] == 'u' &&
            isLowSurrogate(hex4(text, i + 8))) {
            i += 12;  // a well-formed pair
        } else if (isHighSurrogate(cp) || isLowSurrogate(cp)) {
            // Only this one escape is replaced; whatever follows a lone high half is examined
            // afresh in the next round.
            out.replace(i, 6, "\\ufffd");
            i += 6;
        } else {
            i += 2;
        }
    }
    return out.finish();
}

Result<Value> ParseOne(std::string_view text) {
    return parseSanitised(text, [](std::string_view clean) -> Result<Value> { return Value::parse(clean); });
}

Result<OrderedValue> ParseOneOrdered(std::string_view text) {
    return parseSanitised(text,
                          [](std::string_view clean) -> Result<OrderedValue> { return OrderedValue::parse(clean); });
}

Result<Value> ParseFirst(std::string_view text) {
    return parseSanitised(text, [](std::string_view clean) -> Result<Value> {
        std::istringstream stream{std::string(clean)};
        Value value;
        // Extraction stops after one value, and a syntax error throws, which parseSanitised turns
        // into an error.
        stream >> value;
        return value;
    });
}

Result<Value> ParseOne(std::string_view text, std::size_t maxDepth) {
    // Arrays and objects opened and not yet closed, outside strings. The text need not be valid
    // here: the parser judges that.
    std::size_t depth = 0;
    bool inString = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            if (c == '\\') {
                // Skips the escaped character, so that \" does not end the string.
                ++i;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With maxDepth 2, [[1]] passes and [[[1]]] fails at its third bracket; with 0 only
            // scalars pass.
            if (++depth > maxDepth) {
                return Fail(ErrorKind::BadReply, "json: nested deeper than " + std::to_string(maxDepth) + " levels");
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // The depth test keeps an unmatched closing bracket from wrapping the unsigned
            // counter.
            --depth;
        }
    }
    // Sanitising alters no quotes or brackets, so the depth counted on the raw text holds for the
    // repaired one.
    return ParseOne(text);
}

// Returning the bare unexpected lets a caller return it as a Result of whatever value type it has.
std::unexpected<Error> FieldTypeError(std::string_view found, std::string_view where, std::string_view key,
                                      std::string_view wanted) {
    return Fail(ErrorKind::BadReply, "json: cannot unmarshal " + std::string(found) + " into field " +
                                         std::string(where) + "." + std::string(key) + " of type " +
                                         std::string(wanted));
}

std::unexpected<Error> ValueTypeError(std::string_view found, std::string_view wanted) {
    return Fail(ErrorKind::BadReply,
                "json: cannot unmarshal " + std::string(found) + " into value of type " + std::string(wanted));
}

}  // namespace orvane::json
