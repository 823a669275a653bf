#pragma once

// Strict typed readers over nlohmann::json, shared by the reply decoders and the session file.
// Pure; any thread.

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/error.h"

// Strict readers for the portal's replies and the session file. Missing members and null leave
// the target as it is; a member of the wrong JSON type fails; integers must be written without a
// fraction or an exponent and lie in the signed 64-bit range. Every failure is a BadReply error
// worded as "json: cannot unmarshal ...". Nothing here throws.
namespace orvane::json {

using Value = nlohmann::json;
using OrderedValue = nlohmann::ordered_json;  // keeps the document's member order

// The text with every byte that begins no well-formed UTF-8 sequence replaced by U+FFFD (EF BF BD),
// and every \u escape of a lone surrogate inside a string replaced by \ufffd; nothing when the
// text needs no change. The parsers below read texts through it, so one bad character in a string
// reads as U+FFFD instead of failing the whole text.
std::optional<std::string> SanitizeText(std::string_view text);

// Exactly one JSON value, white space around it allowed.
Result<Value> ParseOne(std::string_view text);
Result<OrderedValue> ParseOneOrdered(std::string_view text);
// The first JSON value; whatever follows it is not looked at.
Result<Value> ParseFirst(std::string_view text);
// Exactly one JSON value nested no deeper than `maxDepth` arrays and objects; a deeper text fails
// before it is parsed. For files of a known shape, whose values are then copied and written back.
Result<Value> ParseOne(std::string_view text, std::size_t maxDepth);

// "json: cannot unmarshal FOUND into field WHERE.KEY of type WANTED"
std::unexpected<Error> FieldTypeError(std::string_view found, std::string_view where, std::string_view key,
                                      std::string_view wanted);
// "json: cannot unmarshal FOUND into value of type WANTED"
std::unexpected<Error> ValueTypeError(std::string_view found, std::string_view wanted);

// Name of a JSON value's type as a message would say it.
template <typename Json>
std::string_view TypeName(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null:
            return "null";
        case Json::value_t::boolean:
            return "bool";
        case Json::value_t::string:
            return "string";
        case Json::value_t::array:
            return "array";
        case Json::value_t::object:
            return "object";
        case Json::value_t::number_float:
        case Json::value_t::number_integer:
        case Json::value_t::number_unsigned:
            return "number";
        default:
            return "value";
    }
}

// One member's value into a field; `where` and `key` name the field in messages. Null leaves
// the field as it is.
template <typename Json>
Result<void> ReadValue(const Json& member, std::string_view where, std::string_view key, bool& out) {
    if (member.is_null()) return {};
    if (!member.is_boolean()) return FieldTypeError(TypeName(member), where, key, "bool");
    out = member.template get<bool>();
    return {};
}

template <typename Json>
Result<void> ReadValue(const Json& member, std::string_view where, std::string_view key, std::string& out) {
    if (member.is_null()) return {};
    if (!member.is_string()) return FieldTypeError(TypeName(member), where, key, "string");
    out = member.template get<std::string>();
    return {};
}

template <typename Json>
Result<void> ReadValue(const Json& member, std::string_view where, std::string_view key, std::int64_t& out) {
    if (member.is_null()) return {};
    if (member.is_number_unsigned()) {
        const auto value = member.template get<std::uint64_t>();
        if (value <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            out = static_cast<std::int64_t>(value);
            return {};
        }
    } else if (member.is_number_integer()) {
        out = member.template get<std::int64_t>();
        return {};
    }
    if (member.is_number()) return FieldTypeError("number " + member.dump(), where, key, "int64");
    return FieldTypeError(TypeName(member), where, key, "int64");
}

// The member `key` of an object into a field; a missing member leaves the field as it is.
template <typename Json, typename Field>
Result<void> Read(const Json& object, std::string_view key, std::string_view where, Field& out) {
    const auto it = object.find(key);
    if (it == object.end()) return {};
    return ReadValue(*it, where, key, out);
}

// Checks that a value is an object (or null, which reads as an empty object).
template <typename Json>
Result<void> ExpectObject(const Json& value, std::string_view where) {
    if (value.is_object() || value.is_null()) return {};
    return ValueTypeError(TypeName(value), where);
}

}  // namespace orvane::json
