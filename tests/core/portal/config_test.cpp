#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "portal/config.h"

namespace orvane {
namespace {

// The command line wins for a test run, the administrator's policy over the built-in default; a
// policy URL that could carry a password in the clear is refused with the command line's checks.
TEST(ChoosePortalURL, CommandLineThenPolicyThenDefault) {
    const std::optional<std::string> none;
    const struct {
        const char* name;
        std::optional<std::string> commandLine;
        std::optional<std::string> policy;
        std::string url;
        std::string source;
        bool problem;
    } cases[] = {
        {"defaultOnly", none, none, "https://built.in", "the built-in default", false},
        {"policy", none, "https://portal.school.example/", "https://portal.school.example",
         "the administrator's policy", false},
        {"commandLineOverPolicy", "http://127.0.0.1:8080", "https://portal.school.example", "http://127.0.0.1:8080",
         "the command line", false},
        {"plainHttpPolicyRefused", none, "http://portal.school.example", "https://built.in", "the built-in default",
         true},
        {"loopbackHttpPolicy", none, "http://localhost:9000", "http://localhost:9000", "the administrator's policy",
         false},
        {"notAUrl", none, "portal.school.example", "https://built.in", "the built-in default", true},
        {"emptyPolicy", none, "", "https://built.in", "the built-in default", true},
        {"ftpPolicy", none, "ftp://portal.school.example", "https://built.in", "the built-in default", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const PortalChoice choice = ChoosePortalURL(c.commandLine, c.policy, "https://built.in/");
        EXPECT_EQ(choice.url, c.url);
        EXPECT_EQ(choice.source, c.source);
        EXPECT_EQ(!choice.problem.empty(), c.problem) << choice.problem;
    }
}

}  // namespace
}  // namespace orvane
