#include "json_read.h"

#include <limits>
#include <sstream>

namespace orvane::json {
namespace {

std::unexpected<Error> typeError(const Value& value, std::string_view where, std::string_view key,
                                 std::string_view wanted) {
    return Fail("json: cannot unmarshal " + std::string(TypeName(value)) + " into field " + std::string(where) + "." +
                std::string(key) + " of type " + std::string(wanted));
}

}  // namespace

std::string_view TypeName(const Value& value) {
    switch (value.type()) {
        case Value::value_t::null:
            return "null";
        case Value::value_t::boolean:
            return "bool";
        case Value::value_t::string:
            return "string";
        case Value::value_t::array:
            return "array";
        case Value::value_t::object:
            return "object";
        case Value::value_t::number_float:
            return "number";
        case Value::value_t::number_integer:
        case Value::value_t::number_unsigned:
            return "number";
        default:
            return "value";
    }
}

Result<Value> ParseOne(std::string_view text) {
    try {
        return Value::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());
    }
}

Result<Value> ParseFirst(std::string_view text) {
    try {
        std::istringstream stream{std::string(text)};
        Value value;
        stream >> value;
        return value;
    } catch (const nlohmann::json::exception& e) {
        return Fail(e.what());
    }
}

Status ExpectObject(const Value& value, std::string_view where) {
    if (value.is_object() || value.is_null()) return {};
    return Fail("json: cannot unmarshal " + std::string(TypeName(value)) + " into value of type " + std::string(where));
}

Status Read(const Value& object, std::string_view key, std::string_view where, bool& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_boolean()) return typeError(*it, where, key, "bool");
    out = it->get<bool>();
    return {};
}

Status Read(const Value& object, std::string_view key, std::string_view where, std::string& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (!it->is_string()) return typeError(*it, where, key, "string");
    out = it->get<std::string>();
    return {};
}

Status Read(const Value& object, std::string_view key, std::string_view where, std::int64_t& out) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    if (it->is_number_unsigned()) {
        const auto value = it->get<std::uint64_t>();
        if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return Fail("json: cannot unmarshal number " + it->dump() + " into field " + std::string(where) + "." +
                        std::string(key) + " of type int64");
        }
        out = static_cast<std::int64_t>(value);
        return {};
    }
    if (it->is_number_integer()) {
        out = it->get<std::int64_t>();
        return {};
    }
    if (it->is_number_float()) {
        return Fail("json: cannot unmarshal number " + it->dump() + " into field " + std::string(where) + "." +
                    std::string(key) + " of type int64");
    }
    return typeError(*it, where, key, "int64");
}

}  // namespace orvane::json
