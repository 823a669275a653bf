#pragma once

// The plain words that tell a person where the client stands with the portal: a failed sign-in,
// the connection as the dashboard and the tray show it, and a secure storage that cannot be read.
// One short line per state; the technical detail (a transport's or the portal's own text) goes to
// the log and a tooltip, never into these lines. Pure; any thread (reads the time zone).

#include <chrono>
#include <optional>
#include <string>

#include "base/error.h"
#include "base/time_util.h"

namespace orvane {

// The sign-in window's status after a failed sign-in: "Sign-in failed: " and the portal's own
// message when it turned the sign-in down, plain words when it could not be reached or answered
// with something other than a sign-in reply.
std::string SignInFailureText(const Error& failure);

// The dashboard's words for the connection.
struct ConnectionWords {
    std::string headline;  // the status card's first line: "Connected to Pellicor"
    std::string line;      // the one line shared by the status card, the sidebar and the tray
    bool ok = true;        // false: drawn as a failure
};

// `failure`: the poller's word on its last cycle (nothing: the portal was reached). `lastContact`:
// when it was last reached in this session, if ever. `retry`: the time between two polls.
ConnectionWords ConnectionStatusWords(const std::optional<Error>& failure, std::optional<SysTime> lastContact,
                                      std::chrono::seconds retry);

// The sign-in window's words while the saved session waits for the secure storage (an error of
// kind Locked or NoService).
std::string StorageWaitText(const Error& failure);

}  // namespace orvane
