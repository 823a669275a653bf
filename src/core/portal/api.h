#pragma once

// The portal's sign-in, session check and alert feed, and the decoders of their replies. Each call
// blocks its caller until the reply or the time limit: never call them on the UI thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "base/json_read.h"
#include "base/time_util.h"
#include "net/http.h"
#include "portal/config.h"

namespace orvane {

struct LoginUser {
    std::int64_t ID = 0;
    std::string Name;
};

// Reply of the sign-in and of the session check.
struct LoginResponse {
    bool Success = false;
    std::string Token;
    std::int64_t DeviceID = 0;
    LoginUser User;
    std::string Message;
};

// One alert as the feed sends it.
struct Alert {
    std::int64_t ID = 0;
    std::string Title;
    std::string Message;
    std::string CreatedAt;  // UTC, "2024-03-05 14:07:09"
    std::string Severity;
    std::string SiteName;
};

// The most of a decoded reply body that is taken; a longer reply fails its request with
// "reply larger than N bytes".
inline constexpr std::size_t kLoginReplyLimit = 65'536;    // sign-in and session check
inline constexpr std::size_t kAlertFeedLimit = 4'194'304;  // one page of the alert feed

// Signs in with the email address and password exactly as typed. The portal's `success` alone
// decides; on refusal the error carries the portal's message and is marked refused.
Result<LoginResponse> Login(const Config& config, std::string_view email, std::string_view password,
                            const HttpOptions& options = {});

// Asks the portal whether the session's token is still valid. A token that fails
// IsSafeHeaderValue is refused before anything is sent (kind Invalid).
Result<LoginResponse> ValidateSession(const Config& config, const HttpOptions& options = {});

// The alerts after `afterId` created at or after `since`, in the order the portal sent them. A
// status outside 200-299 fails at its status line, without waiting for the body.
Result<std::vector<Alert>> GetAlerts(const Config& config, std::int64_t afterId, SysTime since,
                                     const HttpOptions& options = {});

// The `since` query value: UTC, whole seconds, suffix Z, query-escaped.
std::string SinceValue(SysTime since);

// Decoders of the replies, exposed for tests and fuzzing.
Result<LoginResponse> DecodeLoginResponse(const json::Value& value);
Result<LoginResponse> DecodeLoginReply(std::string_view body, bool firstValueOnly);
Result<std::vector<Alert>> DecodeAlertList(std::string_view body);

}  // namespace orvane
