/*
 * Parses JSON text and words the errors for values of the wrong type. The nlohmann parser reports
 * bad input by throwing; the functions here catch that and return it as a BadReply error carrying
 * the parser's message. The two type-error helpers just build an error for a reader to return.
 */
#include "json_read.h"

#include <sstream>

namespace orvane::json {
namespace {

// One body for both value types. parse reads to the end of the text, so "{} x" fails, as does
// empty text.
template <typename Json>
Result<Json> parseWhole(std::string_view text) {
    try {
        return Json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        return Fail(ErrorKind::BadReply, e.what());
    }
}

}  // namespace

Result<Value> ParseOne(std::string_view text) {
    return parseWhole<Value>(text);
}

Result<OrderedValue> ParseOneOrdered(std::string_view text) {
    return parseWhole<OrderedValue>(text);
}

Result<Value> ParseFirst(std::string_view text) {
    try {
        std::istringstream stream{std::string(text)};
        Value value;
        // The stream operator stops after one value, so "{} x" gives the empty object here. Empty
        // input still throws.
        stream >> value;
        return value;
    } catch (const nlohmann::json::exception& e) {
        return Fail(ErrorKind::BadReply, e.what());
    }
}

// For example, "string", "Site", "id" and "int64" give "json: cannot unmarshal string into field
// Site.id of type int64".
std::unexpected<Error> FieldTypeError(std::string_view found, std::string_view where, std::string_view key,
                                      std::string_view wanted) {
    return Fail(ErrorKind::BadReply, "json: cannot unmarshal " + std::string(found) + " into field " +
                                         std::string(where) + "." + std::string(key) + " of type " +
                                         std::string(wanted));
}

// The counterpart for a value that is not a member of an object, so there is no field to name.
std::unexpected<Error> ValueTypeError(std::string_view found, std::string_view wanted) {
    return Fail(ErrorKind::BadReply,
                "json: cannot unmarshal " + std::string(found) + " into value of type " + std::string(wanted));
}

}  // namespace orvane::json
