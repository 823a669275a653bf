// The words a person reads for each state of the sign-in, the connection and the secure storage.
#include <chrono>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "session/status_words.h"
#include "test_support.h"

using namespace std::chrono;

namespace orvane {
namespace {

// One failed sign-in and the exact sentence it must turn into; name becomes the suffix of the
// generated test's name, so it has to be unique and made of letters, digits or underscores.
struct SignInCase {
    const char* name;
    Error failure;
    const char* shown;
};

class SignInFailure : public ::testing::TestWithParam<SignInCase> {};

// Compares the whole sentence, so a changed full stop fails too.
TEST_P(SignInFailure, SaysWhyInPlainWords) {
    EXPECT_EQ(SignInFailureText(GetParam().failure), GetParam().shown);
}

// The portal's own words are passed on only when it refused and gave some; an empty refusal gets a
// stock sentence. In the hidden character case U+202E disappears and U+2028 becomes a blank, so
// the text stays on one line. Unreachable, Timeout and Tls share one sentence, and HttpStatus and
// BadReply share another, because the technical message does not help the reader.
INSTANTIATE_TEST_SUITE_P(
    States, SignInFailure,
    ::testing::Values(SignInCase{"portalRefused",
                                 {"Invalid email or password", ErrorKind::Refused},
                                 "Sign-in failed: Invalid email or password"},
                      SignInCase{"portalRefusedSilently",
                                 {"", ErrorKind::Refused},
                                 "Sign-in failed: the email address or password was not accepted."},
                      SignInCase{"hiddenCharactersInTheRefusal",
                                 {"Wrong\u202e password\u2028Try again", ErrorKind::Refused},
                                 "Sign-in failed: Wrong password Try again"},
                      SignInCase{"connectionRefused",
                                 {"Failed to connect to 127.0.0.1 port 36975 after 0 ms: Couldn't connect to server",
                                  ErrorKind::Unreachable},
                                 "Cannot reach Pellicor. Check the network connection."},
                      SignInCase{"timeout",
                                 {"Operation timed out after 10000 milliseconds", ErrorKind::Timeout},
                                 "Cannot reach Pellicor. Check the network connection."},
                      SignInCase{"certificate",
                                 {"SSL certificate problem: self-signed certificate", ErrorKind::Tls},
                                 "Cannot reach Pellicor. Check the network connection."},
                      SignInCase{"serverError",
                                 {"login API returned HTTP 500 Internal Server Error", ErrorKind::HttpStatus},
                                 "Sign-in failed: Pellicor is having problems. Try again in a moment."},
                      SignInCase{"busy",
                                 {"Server busy", ErrorKind::Busy},
                                 "Sign-in failed: Pellicor is busy. Try again in a moment."},
                      SignInCase{"notJson",
                                 {"syntax error while parsing value", ErrorKind::BadReply},
                                 "Sign-in failed: Pellicor is having problems. Try again in a moment."}),
    [](const auto& info) { return std::string(info.param.name); });

// One state of the connection: no failure means that the last exchange worked, and contacted
// chooses whether a last contact is known at all.
struct ConnectionCase {
    const char* name;
    std::optional<Error> failure;
    bool contacted;  // reached at 14:02 today
    const char* headline;
    const char* line;
};

class ConnectionStatus : public ::testing::TestWithParam<ConnectionCase> {
protected:
    // Local time is UTC for the length of each test, so that a contact built from UTC midnight
    // prints as 14:02 on any machine.
    test::ScopedTimeZone m_zone{"UTC0"};
};

TEST_P(ConnectionStatus, OneShortLinePerStateWithoutTransportWording) {
    const auto& c = GetParam();
    const SysTime today = floor<days>(system_clock::now());
    // Midnight plus 14:02:30 gives 14:02, as the seconds are not shown. The moment may still lie
    // ahead when the test runs in the morning; the expected text needs only today's date.
    const auto contact = c.contacted ? std::optional<SysTime>(today + 14h + 2min + 30s) : std::nullopt;
    const ConnectionWords words = ConnectionStatusWords(c.failure, contact, 10s);
    EXPECT_EQ(words.headline, c.headline);
    EXPECT_EQ(words.line, c.line);
    // The ok flag follows from the failure alone; a missing last contact does not clear it.
    EXPECT_EQ(words.ok, !c.failure.has_value());
    // The messages fed in do contain such words, for example "HTTP 401" in sessionRefused, so this
    // catches a line that copies the raw message.
    for (const char* technical : {"HTTP", "port", "curl", "Failed to connect", "401"}) {
        EXPECT_EQ(words.line.find(technical), std::string::npos) << technical;
    }
}

// Shared by several cases; its text names an address and a port, which must not reach the reader.
const Error kOffline{"Failed to connect to 127.0.0.1 port 36975 after 0 ms: Couldn't connect to server",
                     ErrorKind::Unreachable};

// The last contact appears only in the cases that cannot reach the portal, and only if there was
// one: offlineAfterContact ends in "(last contact 14:02)", offlineFromTheStart has no brackets. A
// refused session asks for a new sign-in and does not speak of retrying, while a server error, a
// busy portal and an unreadable reply say "retrying" without an interval.
INSTANTIATE_TEST_SUITE_P(
    States, ConnectionStatus,
    ::testing::Values(ConnectionCase{"connected", std::nullopt, true, "Connected to Pellicor",
                                     "Connected \u2022 Monitoring for new alerts"},
                      ConnectionCase{"offlineAfterContact", kOffline, true, "Not connected to Pellicor",
                                     "Cannot reach Pellicor - retrying every 10 seconds (last contact 14:02)"},
                      ConnectionCase{"offlineFromTheStart", kOffline, false, "Not connected to Pellicor",
                                     "Cannot reach Pellicor - retrying every 10 seconds"},
                      ConnectionCase{"timeout", Error{"Operation timed out", ErrorKind::Timeout}, true,
                                     "Not connected to Pellicor",
                                     "Cannot reach Pellicor - retrying every 10 seconds (last contact 14:02)"},
                      ConnectionCase{"sessionRefused",
                                     Error{"alerts API returned HTTP 401 Unauthorized", ErrorKind::Refused}, true,
                                     "Pellicor refused the session", "Pellicor refused the session - sign in again"},
                      ConnectionCase{"serverError",
                                     Error{"alerts API returned HTTP 500 Internal Server Error", ErrorKind::HttpStatus},
                                     true, "Pellicor is having problems", "Pellicor is having problems - retrying"},
                      ConnectionCase{"busy", Error{"Server busy", ErrorKind::Busy}, true, "Pellicor is busy",
                                     "Pellicor is busy - retrying"},
                      ConnectionCase{"unreadableReply", Error{"syntax error while parsing value", ErrorKind::BadReply},
                                     false, "Pellicor is having problems", "Pellicor is having problems - retrying"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConnectionStatusWords, AContactOnAnEarlierDayNamesTheDate) {
    test::ScopedTimeZone zone("UTC0");
    // Seven days back, at 09:05, so the time alone would mislead and a date has to come before it.
    const SysTime lastWeek = floor<days>(system_clock::now()) - days(7) + 9h + 5min;
    const auto words = ConnectionStatusWords(kOffline, lastWeek, 1s);
    // An interval of 1s reads "every second", not "every 1 seconds". The date between the two
    // checked ends depends on the day of the run and is left unchecked.
    EXPECT_TRUE(words.line.starts_with("Cannot reach Pellicor - retrying every second (last contact ")) << words.line;
    EXPECT_TRUE(words.line.ends_with(" at 09:05)")) << words.line;
}

TEST(StorageWaitText, TellsAMissingServiceFromALockedOne) {
    const std::string missing =
        StorageWaitText({"The name org.freedesktop.secrets was not provided", ErrorKind::NoService});
    const std::string locked = StorageWaitText({"the secure storage is locked", ErrorKind::Locked});
    EXPECT_TRUE(missing.starts_with("This computer has no secure storage service")) << missing;
    EXPECT_TRUE(locked.starts_with("Secure storage is locked - unlock it to continue")) << locked;
    // A missing service cannot be unlocked, so its text must not send the person looking for a
    // lock.
    EXPECT_EQ(missing.find("locked"), std::string::npos);
}

}  // namespace
}  // namespace orvane
