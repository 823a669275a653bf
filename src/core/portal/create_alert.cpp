#include "portal/create_alert.h"

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/translate.h"

namespace orvane {

Result<void> DecodeCreateAlertReply(long status, std::string_view body) {
    const auto invalid = [status] {
        return Fail(
            ErrorKind::BadReply,
            fmt::format("server returned HTTP {} with an invalid JSON response; check the PHP error log", status));
    };
    auto value = json::ParseOne(body);
    if (!value) return invalid();
    CreateAlertResponse reply;
    if (!json::ExpectObject(*value, "CreateAlertResponse")) return invalid();
    if (value->is_object()) {
        for (auto ok : {json::Read(*value, "success", "CreateAlertResponse", reply.Success),
                        json::Read(*value, "message", "CreateAlertResponse", reply.Message),
                        json::Read(*value, "alert_id", "CreateAlertResponse", reply.AlertID)}) {
            if (!ok) return invalid();
        }
    }
    if (status >= 200 && status <= 299 && reply.Success) return {};
    // The portal's own words as it sent them; ours, for a refusal without any, in the chosen language.
    return Fail(ErrorKind::Refused,
                reply.Message.empty() ? Translate("Lockdown", "Unable to create lockdown alert") : reply.Message);
}

Result<void> CreateLockdownAlert(const Config& config, std::string_view reason, std::int64_t deviceGroupId,
                                 const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&]() -> Result<void> {
        if (reason != "Intruder" && reason != "Student") return Fail(ErrorKind::Invalid, "invalid lockdown reason");

        json::Value body = json::Value::object();
        if (deviceGroupId > 0) body["device_group_id"] = deviceGroupId;
        body["reason"] = reason;

        HttpRequest request;
        request.method = "POST";
        request.url = TrimmedBase(config.PortalURL) + "/portal/api/create_alert.php";
        request.headers = {"Content-Type: application/json", "Authorization: Bearer " + config.Token,
                           "X-Device-ID: " + std::to_string(config.DeviceID)};
        request.body = body.dump();
        // This reply is read up to its cap and decided on what was read: a value that ends within the
        // cap stands, one cut by it fails as invalid JSON.
        request.maxBody = kCreateAlertReplyLimit;
        request.truncateAtCap = true;
        auto response = Perform(request, options);
        if (!response) return std::unexpected(response.error());
        return DecodeCreateAlertReply(response->status, response->body);
    });
}

}  // namespace orvane
