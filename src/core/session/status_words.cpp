#include "session/status_words.h"

#include <fmt/format.h>

#include "base/display_text.h"

namespace orvane {

namespace {
constexpr const char* kUnreachable = "Cannot reach Pellicor";
}  // namespace

std::string SignInFailureText(const Error& failure) {
    if (failure.unreachable()) return std::string(kUnreachable) + ". Check the network connection.";
    if (failure.refused()) {
        const std::string said = DisplayText(failure.message);
        return "Sign-in failed: " +
               (said.empty() ? std::string("the email address or password was not accepted.") : said);
    }
    if (failure.kind == ErrorKind::Cancelled) return "Sign-in was cancelled.";
    if (failure.kind == ErrorKind::Busy) return "Sign-in failed: Pellicor is busy. Try again in a moment.";
    return "Sign-in failed: Pellicor is having problems. Try again in a moment.";
}

ConnectionWords ConnectionStatusWords(const std::optional<Error>& failure, std::optional<SysTime> lastContact,
                                      std::chrono::seconds retry) {
    if (!failure) return {"Connected to Pellicor", "Connected \u2022 Monitoring for new alerts", true};
    if (failure->unreachable()) {
        const auto every = retry.count();
        std::string line = std::string(kUnreachable) + " - retrying " +
                           (every == 1 ? std::string("every second") : fmt::format("every {} seconds", every));
        if (lastContact) {
            const bool today = startOfLocalDay(*lastContact) == startOfLocalDay(std::chrono::system_clock::now());
            line += " (last contact " + (today ? FormatClockTime(*lastContact) : FormatCardTime(*lastContact)) + ")";
        }
        return {"Not connected to Pellicor", line, false};
    }
    if (failure->refused()) {
        return {"Pellicor refused the session", "Pellicor refused the session - sign in again", false};
    }
    if (failure->kind == ErrorKind::Busy) return {"Pellicor is busy", "Pellicor is busy - retrying", false};
    return {"Pellicor is having problems", "Pellicor is having problems - retrying", false};
}

std::string StorageWaitText(const Error& failure) {
    if (failure.kind == ErrorKind::NoService) {
        return "This computer has no secure storage service, so the saved session cannot be read. You can sign in "
               "now.";
    }
    return "Secure storage is locked - unlock it to continue. The saved session comes back as soon as it opens; "
           "you can also sign in now.";
}

}  // namespace orvane
