#pragma once

// The portal's sign-in, session check and alert feed, and the decoders of their replies. Each call
// blocks its caller until the reply or the time limit: never call them on the UI thread.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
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
    // What of the record could not be read (members of the wrong type), for the log; empty when all
    // of it was. Those members are left empty; a record whose `id` could not be read has ID 0.
    std::string Unreadable;
};

// The most of a decoded reply body that is taken; a longer reply fails its request with
// "reply larger than N bytes".
inline constexpr std::size_t kLoginReplyLimit = 65'536;    // sign-in and session check
inline constexpr std::size_t kAlertFeedLimit = 4'194'304;  // one page of the alert feed

// Signs in with the email address and password exactly as typed. The portal's `success` alone
// decides whether it worked; on failure the error carries the portal's message, and the reply's
// status its kind (SessionReplyKind).
Result<LoginResponse> Login(const Config& config, std::string_view email, std::string_view password,
                            const HttpOptions& options = {});

// Asks the portal whether the session's token is still valid, as Login decides. A token that fails
// IsSafeHeaderValue is refused before anything is sent (kind Invalid).
Result<LoginResponse> ValidateSession(const Config& config, const HttpOptions& options = {});

// The alerts after `afterId` created at or after `since`, in the order the portal sent them. A
// status outside 200-299 fails at its head, without waiting for the body: 401 and 403 as Refused,
// 429 and 503 as Busy (with the Retry-After asked for), others as HttpStatus. A record that cannot be
// read whole is kept with what could be read (Alert::Unreadable); a reply that is not a list fails.
// `date`, when given, receives the reply's Date header (empty when it has none). A Retry-After
// given as a date is read against the reply's Date, or without one against `now` (this computer's
// clock when not given).
Result<std::vector<Alert>> GetAlerts(const Config& config, std::int64_t afterId, SysTime since,
                                     const HttpOptions& options = {}, std::string* date = nullptr,
                                     std::optional<SysTime> now = std::nullopt);

// What a failed sign-in or session check is, by the reply's status: Refused for 2xx, 401 and 403
// (the portal turned the session or the password down), Busy for 429 and 503, HttpStatus else. A
// portal under strain answers with a refusal in its body too; it must not cost anyone the session.
ErrorKind SessionReplyKind(long status);

// The wait that a reply asks for before the next request: its Retry-After, read against its own
// Date when it has one, else against `now`.
std::chrono::seconds RetryAfterOf(const HttpResponse& response, SysTime now);

// The `since` query value: UTC, whole seconds, suffix Z, query-escaped.
std::string SinceValue(SysTime since);

// Decoders of the replies, exposed for tests and fuzzing.
Result<LoginResponse> DecodeLoginResponse(const json::Value& value);
Result<LoginResponse> DecodeLoginReply(std::string_view body, bool firstValueOnly);
Result<std::vector<Alert>> DecodeAlertList(std::string_view body);

}  // namespace orvane
