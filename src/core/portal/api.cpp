/*
 * Builds the portal's sign-in, session check and alert requests, sends them through Perform and
 * turns the replies into values or typed errors. Sign-in and session check share one path:
 * sessionReply decodes the body, then weighs the decoder's error against the HTTP status. The
 * alert feed goes the other way round, judging the status first and decoding the body only on
 * success. Nothing is kept between calls; the token and device number come from the Config passed
 * in.
 */
#include "portal/api.h"

#include <charconv>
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

SysTime wallNow() {
    // The system clock may tick more coarsely than nanoseconds, so its time is cast to the unit
    // used here.
    return std::chrono::time_point_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now());
}

// One record of the feed, with whatever of it can be read: a member of the wrong type is left
// empty and named in `Unreadable`, so that one bad record cannot hold back the alerts behind it.
Alert decodeAlert(const json::Value& value) {
    Alert alert;
    // An element that is no object still yields an alert, with ID 0 and the reason in
    // `Unreadable`. A null one yields an alert with nothing set and nothing noted.
    if (auto ok = json::ExpectObject(value, "Alert"); !ok) {
        alert.Unreadable = ok.error().message;
        return alert;
    }
    if (value.is_null()) return alert;
    // Collects the failures of the reads below, joined with "; ", so that one unreadable member
    // does not stop the next from being read.
    const auto note = [&alert](const Result<void>& status) {
        if (status) return;
        if (!alert.Unreadable.empty()) alert.Unreadable += "; ";
        alert.Unreadable += status.error().message;
    };
    if (auto id = json::Read(value, "id", "Alert", alert.ID); !id) {
        // A portal that writes its numbers as text ("123") still says which alert it is.
        alert.ID = 0;
        const auto member = value.find("id");
        const std::string* text = member->is_string() ? member->get_ptr<const std::string*>() : nullptr;
        std::int64_t number = 0;
        if (text != nullptr && !text->empty()) {
            const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), number);
            // The whole text has to be a number that fits 64 bits: "123" gives 123, while "12a" or
            // " 12" leaves the ID at 0 and the original error is noted.
            if (error == std::errc() && end == text->data() + text->size()) alert.ID = number;
        }
        if (alert.ID == 0) note(id);
    }
    note(json::Read(value, "title", "Alert", alert.Title));
    note(json::Read(value, "message", "Alert", alert.Message));
    note(json::Read(value, "created_at", "Alert", alert.CreatedAt));
    note(json::Read(value, "severity", "Alert", alert.Severity));
    note(json::Read(value, "site_name", "Alert", alert.SiteName));
    return alert;
}

// A sign-in or session check reply: `success` decides, the status says what a failure is.
Result<LoginResponse> sessionReply(const HttpResponse& response, bool firstValueOnly) {
    // A decoded success is returned whatever the status. Otherwise status and body are weighed:
    // 200 with `success` false is Refused, 401 with an HTML page is Refused too, 500 with
    // `success` false becomes HttpStatus, and 503 is Busy whatever the body. A 200 whose body
    // cannot be decoded keeps the decoder's own kind.
    auto reply = DecodeLoginReply(response.body, firstValueOnly);
    if (reply) return reply;
    Error failure = reply.error();
    const ErrorKind kind = SessionReplyKind(response.status);
    if (kind == ErrorKind::Refused) {
        // An explicit refusal: `success` false in a success, or 401/403 whatever the body.
        const bool declined = failure.kind == ErrorKind::Refused;
        const bool statusRefuses = response.status == 401 || response.status == 403;
        if (declined || statusRefuses) failure.kind = ErrorKind::Refused;
    } else if (failure.kind == ErrorKind::Refused || kind == ErrorKind::Busy) {
        // A refusal in the body of an error status is the portal in trouble, not a verdict.
        failure.kind = kind;
        if (kind == ErrorKind::Busy) failure.retryAfter = RetryAfterOf(response, wallNow());
    }
    return std::unexpected(std::move(failure));
}

}  // namespace

// A null value gives a reply with its defaults, so `Success` stays false; DecodeLoginReply then
// sorts that out as no verdict. A member of the wrong type fails the whole reply, unlike in the
// alert feed.
Result<LoginResponse> DecodeLoginResponse(const json::Value& value) {
    LoginResponse reply;
    if (auto ok = json::ExpectObject(value, "LoginResponse"); !ok) return std::unexpected(ok.error());
    if (value.is_null()) return reply;
    // All four reads run before the loop starts, since they fill its list; the loop then returns
    // the first failure in this order.
    for (auto status : {json::Read(value, "success", "LoginResponse", reply.Success),
                        json::Read(value, "token", "LoginResponse", reply.Token),
                        json::Read(value, "device_id", "LoginResponse", reply.DeviceID),
                        json::Read(value, "message", "LoginResponse", reply.Message)}) {
        if (!status) return std::unexpected(status.error());
    }
    // A missing or null `user` is accepted and leaves the ID 0 and the name empty.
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

// Adds a verdict to the decoded reply, so a value returned from here always has `Success` true.
// Everything else is an error: Refused for an explicit false, BadReply for a reply that does not
// say.
Result<LoginResponse> DecodeLoginReply(std::string_view body, bool firstValueOnly) {
    auto value = firstValueOnly ? json::ParseFirst(body) : json::ParseOne(body);
    if (!value) return std::unexpected(value.error());
    auto reply = DecodeLoginResponse(*value);
    if (!reply) return reply;
    if (reply->Success) return reply;
    // Only a reply that says `success` false turns the request down; one that says neither (null,
    // an empty object, a stub in front of the portal) is no verdict.
    const auto said = value->is_object() ? value->find("success") : value->end();
    // A true `success` has returned above, so a boolean found here is false. The object test comes
    // first because a null reply has no members to look at.
    if (value->is_object() && said != value->end() && said->is_boolean()) {
        return Fail(ErrorKind::Refused, reply->Message);
    }
    return Fail(ErrorKind::BadReply,
                reply->Message.empty() ? std::string("the reply says neither success nor failure") : reply->Message);
}

// Null counts as an empty list. The order of the array is kept, and a bad element gives an
// incomplete alert where it stands instead of failing the list.
Result<std::vector<Alert>> DecodeAlertList(std::string_view body) {
    auto value = json::ParseFirst(body);
    if (!value) return std::unexpected(value.error());
    std::vector<Alert> alerts;
    if (value->is_null()) return alerts;
    if (!value->is_array()) {
        return json::ValueTypeError(json::TypeName(*value), "[]Alert");
    }
    alerts.reserve(value->size());
    for (const auto& element : *value) alerts.push_back(decodeAlert(element));
    return alerts;
}

// Meant for replies that have already failed to decode as a success, which is why 2xx maps to
// Refused here. 404 and 500, for instance, fall to HttpStatus.
ErrorKind SessionReplyKind(long status) {
    if ((status >= 200 && status <= 299) || status == 401 || status == 403) return ErrorKind::Refused;
    if (status == 429 || status == 503) return ErrorKind::Busy;
    return ErrorKind::HttpStatus;
}

std::chrono::seconds RetryAfterOf(const HttpResponse& response, SysTime now) {
    // With the reply's own Date both times come from the portal's side, so a wrong clock here does
    // not matter: Date 12:00:00 and Retry-After 12:00:30 mean 30 seconds, even if this computer
    // runs ten minutes fast.
    if (auto date = ParseHttpDate(response.date); date) now = *date;
    return RetryAfterDelay(response.retryAfter, now);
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
            // dump throws on text that is not valid UTF-8, which the email or password may hold.
            // That becomes an Invalid error before anything is sent.
            request.body = body.dump();
        } catch (const nlohmann::json::exception& e) {
            return Fail(ErrorKind::Invalid, e.what());
        }
        auto response = Perform(request, options);
        if (!response) return std::unexpected(response.error());
        log::Print("Login response received");
        auto reply = sessionReply(*response, false);
        // The token later goes into the Authorization header of the other two calls, where a line
        // break would end the header early. It is turned away here, before a caller can store it.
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
        // The session check reads its body with `firstValueOnly` true, where Login passes false;
        // the judgement of status and body is the same.
        return sessionReply(*response, true);
    });
}

std::string SinceValue(SysTime since) {
    // Rounds down, so the limit never moves later and leaves out an alert from the same second:
    // 14:07:09.9 is sent as 14:07:09.
    const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
    const std::time_t t = std::chrono::system_clock::to_time_t(seconds);
    const std::tm utc = platform::UtcFields(t);
    // tm counts years from 1900 and months from 0, so 124 and 2 are written as 2024 and 03.
    return QueryEscape(fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}Z", utc.tm_year + 1900, utc.tm_mon + 1,
                                   utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec));
}

Result<std::vector<Alert>> GetAlerts(const Config& config, std::int64_t afterId, SysTime since,
                                     const HttpOptions& options, std::string* date, std::optional<SysTime> now) {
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
        // Set before the status is judged, so the caller gets the date of a failed status too.
        // When Perform itself fails, `date` is left as it was.
        if (date != nullptr) *date = response->date;
        if (response->status < 200 || response->status > 299) {
            // 401 and 403: the portal turned the session down, which is a different matter for
            // whoever reads the status than a portal in trouble; 429 and 503: a portal under strain,
            // which says when to ask again.
            const long status = response->status;
            // Unlike SessionReplyKind, only 401 and 403 are Refused here, since 2xx has already
            // been let through.
            const ErrorKind kind = status == 401 || status == 403   ? ErrorKind::Refused
                                   : status == 429 || status == 503 ? ErrorKind::Busy
                                                                    : ErrorKind::HttpStatus;
            Error failure{"alerts API returned HTTP " + response->statusText, kind};
            if (kind == ErrorKind::Busy) failure.retryAfter = RetryAfterOf(*response, now.value_or(wallNow()));
            return std::unexpected(std::move(failure));
        }
        auto alerts = DecodeAlertList(response->body);
        if (!alerts) return alerts;
        log::Printf("Alerts received: %d", alerts->size());
        return alerts;
    });
}

}  // namespace orvane
