#include "portal/api.h"

#include <ctime>

#include <fmt/format.h>

#include "base/json_read.h"
#include "base/log.h"
#include "net/url.h"
#include "platform/platform.h"

namespace orvane {
namespace {

std::string bearer(const Config& config) {
    return "Authorization: Bearer " + config.Token;
}

Result<Alert> decodeAlert(const json::Value& value) {
    Alert alert;
    if (auto ok = json::ExpectObject(value, "Alert"); !ok) return std::unexpected(ok.error());
    if (value.is_null()) return alert;
    for (auto status : {json::Read(value, "id", "Alert", alert.ID), json::Read(value, "title", "Alert", alert.Title),
                        json::Read(value, "message", "Alert", alert.Message),
                        json::Read(value, "created_at", "Alert", alert.CreatedAt),
                        json::Read(value, "severity", "Alert", alert.Severity),
                        json::Read(value, "site_name", "Alert", alert.SiteName)}) {
        if (!status) return std::unexpected(status.error());
    }
    return alert;
}

}  // namespace

Result<LoginResponse> DecodeLoginResponse(const json::Value& value) {
    LoginResponse reply;
    if (auto ok = json::ExpectObject(value, "LoginResponse"); !ok) return std::unexpected(ok.error());
    if (value.is_null()) return reply;
    for (auto status : {json::Read(value, "success", "LoginResponse", reply.Success),
                        json::Read(value, "token", "LoginResponse", reply.Token),
                        json::Read(value, "device_id", "LoginResponse", reply.DeviceID),
                        json::Read(value, "message", "LoginResponse", reply.Message)}) {
        if (!status) return std::unexpected(status.error());
    }
    if (const auto user = value.find("user"); user != value.end() && !user->is_null()) {
        if (!user->is_object())
            return json::FieldTypeError(json::TypeName(*user), "LoginResponse", "user", "LoginUser");
        for (auto status : {json::Read(*user, "id", "LoginResponse.user", reply.User.ID),
                            json::Read(*user, "name", "LoginResponse.user", reply.User.Name)}) {
            if (!status) return std::unexpected(status.error());
        }
    }
    return reply;
}

Result<LoginResponse> DecodeLoginReply(std::string_view body, bool firstValueOnly) {
    auto value = firstValueOnly ? json::ParseFirst(body) : json::ParseOne(body);
    if (!value) return std::unexpected(value.error());
    auto reply = DecodeLoginResponse(*value);
    if (!reply) return reply;
    if (!reply->Success) return Fail(ErrorKind::Refused, reply->Message);
    return reply;
}

Result<std::vector<Alert>> DecodeAlertList(std::string_view body) {
    auto value = json::ParseFirst(body);
    if (!value) return std::unexpected(value.error());
    std::vector<Alert> alerts;
    if (value->is_null()) return alerts;
    if (!value->is_array()) {
        return json::ValueTypeError(json::TypeName(*value), "[]Alert");
    }
    alerts.reserve(value->size());
    for (const auto& element : *value) {
        auto alert = decodeAlert(element);
        if (!alert) return std::unexpected(alert.error());
        alerts.push_back(std::move(*alert));
    }
    return alerts;
}

Result<LoginResponse> Login(const Config& config, std::string_view email, std::string_view password,
                            const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&]() -> Result<LoginResponse> {
        // Keys in sorted order, as the portal expects them.
        const json::Value body = {{"device_name", "Pellicor"}, {"email", email}, {"password", password}};
        HttpRequest request;
        request.method = "POST";
        request.url = TrimmedBase(config.PortalURL) + "/portal/api/login.php";
        request.headers = {"Content-Type: application/json"};
        request.maxBody = kLoginReplyLimit;
        try {
            request.body = body.dump();
        } catch (const nlohmann::json::exception& e) {
            return Fail(ErrorKind::Invalid, e.what());
        }
        auto response = Perform(request, options);
        if (!response) return std::unexpected(response.error());
        log::Print("Login response received");
        auto reply = DecodeLoginReply(response->body, false);
        if (reply && !IsSafeHeaderValue(reply->Token)) {
            return Fail(ErrorKind::BadReply, "the sign-in reply holds a token with a control character");
        }
        return reply;
    });
}

Result<LoginResponse> ValidateSession(const Config& config, const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&]() -> Result<LoginResponse> {
        HttpRequest request;
        request.url = TrimmedBase(config.PortalURL) + "/portal/api/heartbeat.php";
        request.headers = {bearer(config)};
        request.maxBody = kLoginReplyLimit;
        auto response = Perform(request, options);
        if (!response) return std::unexpected(response.error());
        return DecodeLoginReply(response->body, true);
    });
}

std::string SinceValue(SysTime since) {
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    const std::tm utc = platform::UtcFields(t);
    return QueryEscape(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec));
}

Result<std::vector<Alert>> GetAlerts(const Config& config, std::int64_t afterId, SysTime since,
                                     const HttpOptions& options) {
    return CatchOutOfMemory(ErrorKind::Invalid, [&]() -> Result<std::vector<Alert>> {
        HttpRequest request;
        request.url = TrimmedBase(config.PortalURL) + "/portal/api/alerts.php?after_id=" + std::to_string(afterId) +
                      "&since=" + SinceValue(since);
        request.headers = {bearer(config), "X-Device-ID: " + std::to_string(config.DeviceID)};
        request.maxBody = kAlertFeedLimit;
        request.readErrorBody = false;  // a failed status is reported from its status line
        auto response = Perform(request, options);
        if (!response) return std::unexpected(response.error());
        log::Print("Alert response status:", response->statusText);
        if (response->status < 200 || response->status > 299) {
            // 401 and 403: the portal turned the session down, which is a different matter for
            // whoever reads the status than a portal in trouble.
            const bool refused = response->status == 401 || response->status == 403;
            return Fail(refused ? ErrorKind::Refused : ErrorKind::HttpStatus,
                        "alerts API returned HTTP " + response->statusText);
        }
        auto alerts = DecodeAlertList(response->body);
        if (!alerts) return alerts;
        log::Printf("Alerts received: %d", alerts->size());
        return alerts;
    });
}

}  // namespace orvane
