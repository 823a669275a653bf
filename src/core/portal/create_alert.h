#pragma once

// The portal's alert creation (the lockdown request) and the decoder of its reply. Blocking: runs
// on the dashboard's lockdown thread.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "net/http.h"
#include "portal/config.h"

namespace orvane {

struct CreateAlertResponse {
    bool Success = false;
    std::string Message;
    std::int64_t AlertID = 0;
};

// The most of the create-alert reply that is read.
inline constexpr std::size_t kCreateAlertReplyLimit = 65'536;

// Raises a CRITICAL lockdown alert for the user's site. `reason` must be "Intruder" or
// "Student"; a device group ID above 0 is sent along.
Result<void> CreateLockdownAlert(const Config& config, std::string_view reason, std::int64_t deviceGroupId,
                                 const HttpOptions& options = {});

// Decides the outcome of a create-alert reply from its status code and (capped) body.
Result<void> DecodeCreateAlertReply(long status, std::string_view body);

}  // namespace orvane
