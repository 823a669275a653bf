#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

// Strict readers for the portal's and the session file's JSON. Missing members and null leave
// the target as it is; a member of the wrong JSON type fails; integers must be written without a
// fraction or an exponent and lie in the signed 64-bit range. Nothing here throws.
namespace orvane::json {

using Value = nlohmann::json;

// Exactly one JSON value, white space around it allowed.
Result<Value> ParseOne(std::string_view text);
// The first JSON value; whatever follows it is not looked at.
Result<Value> ParseFirst(std::string_view text);

Status Read(const Value& object, std::string_view key, std::string_view where, bool& out);
Status Read(const Value& object, std::string_view key, std::string_view where, std::string& out);
Status Read(const Value& object, std::string_view key, std::string_view where, std::int64_t& out);

// Checks that a value is an object (or null, which reads as an empty object).
Status ExpectObject(const Value& value, std::string_view where);

// Name of a JSON value's type as a message would say it.
std::string_view TypeName(const Value& value);

}  // namespace orvane::json
