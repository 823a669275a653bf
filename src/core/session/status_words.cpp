/*
 * Turns an Error, or its absence, into the translated sentences a person reads about signing in,
 * the connection and the secure storage. Each function tests its cases in order, returns at the
 * first match and ends in a sentence without a condition, so an error of a kind not named here
 * still gets words. The error's own text is shown only for a refused sign-in, after passing
 * through DisplayText; the other branches use fixed sentences. Nothing is kept between calls, but
 * ConnectionStatusWords reads the current time to choose how the last contact is written.
 */
#include "session/status_words.h"

#include "base/display_text.h"
#include "base/translate.h"

namespace orvane {

std::string SignInFailureText(const Error& failure) {
    if (failure.unreachable()) return Translate("StatusWords", "Cannot reach Pellicor. Check the network connection.");
    if (failure.refused()) {
        // The portal's own words are shown as it sent them, never translated.
        const std::string said = DisplayText(failure.message);
        // Without this case a refusal that leaves no displayable text would end in a bare "Sign-in
        // failed: ".
        if (said.empty())
            return Translate("StatusWords", "Sign-in failed: the email address or password was not accepted.");
        return Filled(Translate("StatusWords", "Sign-in failed: %1", "%1 is the portal's own message"), said);
    }
    if (failure.kind == ErrorKind::Cancelled) return Translate("StatusWords", "Sign-in was cancelled.");
    if (failure.kind == ErrorKind::Busy)
        return Translate("StatusWords", "Sign-in failed: Pellicor is busy. Try again in a moment.");
    return Translate("StatusWords", "Sign-in failed: Pellicor is having problems. Try again in a moment.");
}

ConnectionWords ConnectionStatusWords(const std::optional<Error>& failure, std::optional<SysTime> lastContact,
                                      std::chrono::seconds retry) {
    if (!failure) {
        return {Translate("StatusWords", "Connected to Pellicor"),
                Translate("StatusWords", "Connected \u2022 Monitoring for new alerts"), true};
    }
    if (failure->unreachable()) {
        const auto every = static_cast<int>(retry.count());
        // One second has its own sentence without a number; for a retry of 30 s the count 30 is
        // passed for %n.
        std::string line = every == 1 ? Translate("StatusWords", "Cannot reach Pellicor - retrying every second")
                                      : Translate("StatusWords", "Cannot reach Pellicor - retrying every %n second(s)",
                                                  nullptr, every);
        if (lastContact) {
            // Compares local calendar days, not elapsed time: a contact at 23:50 seen at 00:10 is
            // not today, though only 20 minutes old, and so takes the FormatCardTime form.
            const bool today = startOfLocalDay(*lastContact) == startOfLocalDay(std::chrono::system_clock::now());
            line = Filled(Translate("StatusWords", "%1 (last contact %2)", "%1 is the connection line, %2 a time"),
                          line, today ? FormatClockTime(*lastContact) : FormatCardTime(*lastContact));
        }
        return {Translate("StatusWords", "Not connected to Pellicor"), line, false};
    }
    if (failure->refused()) {
        return {Translate("StatusWords", "Pellicor refused the session"),
                Translate("StatusWords", "Pellicor refused the session - sign in again"), false};
    }
    if (failure->kind == ErrorKind::Busy) {
        return {Translate("StatusWords", "Pellicor is busy"), Translate("StatusWords", "Pellicor is busy - retrying"),
                false};
    }
    return {Translate("StatusWords", "Pellicor is having problems"),
            Translate("StatusWords", "Pellicor is having problems - retrying"), false};
}

std::string StorageWaitText(const Error& failure) {
    // Only a missing service is told apart here; an error of another kind gets the advice to
    // unlock.
    if (failure.kind == ErrorKind::NoService) {
        return Translate("StatusWords",
                         "This computer has no secure storage service, so the saved session cannot be read. You "
                         "can sign in now.");
    }
    return Translate("StatusWords",
                     "Secure storage is locked - unlock it to continue. The saved session comes back as soon as it "
                     "opens; you can also sign in now.");
}

}  // namespace orvane
