#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/version.h"
#include "command_line.h"

namespace orvane::app {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> args;
    CommandLine::Action action;
    const char* detail;  // the portal URL on Run, part of the error on Error
};

class CommandLineTable : public ::testing::TestWithParam<Case> {};

TEST_P(CommandLineTable, Parse) {
    const Case& c = GetParam();
    const CommandLine parsed = ParseCommandLine(c.args);
    ASSERT_EQ(parsed.action, c.action) << parsed.error;
    if (c.action == CommandLine::Action::Run) {
        EXPECT_EQ(parsed.portalUrl.value_or(""), c.detail);
    } else if (c.action == CommandLine::Action::Error) {
        EXPECT_NE(parsed.error.find(c.detail), std::string::npos) << parsed.error;
    }
}

INSTANTIATE_TEST_SUITE_P(
    App, CommandLineTable,
    ::testing::Values(
        Case{"none", {}, CommandLine::Action::Run, ""},
        Case{
            "portalUrl", {"--portal-url", "https://p.example.org/"}, CommandLine::Action::Run, "https://p.example.org"},
        Case{"portalUrlEquals",
             {"--portal-url=http://127.0.0.1:8080"},
             CommandLine::Action::Run,
             "http://127.0.0.1:8080"},
        Case{"help", {"--help"}, CommandLine::Action::Help, ""},
        Case{"background", {"--background"}, CommandLine::Action::Run, ""},
        Case{"version", {"--version"}, CommandLine::Action::Version, ""},
        Case{"unknown", {"--verbose"}, CommandLine::Action::Error, "unknown argument: --verbose"},
        Case{"positional", {"extra"}, CommandLine::Action::Error, "unknown argument: extra"},
        Case{"missingUrl", {"--portal-url"}, CommandLine::Action::Error, "needs a URL"},
        Case{"plainHttpRemote",
             {"--portal-url", "http://portal.example.org"},
             CommandLine::Action::Error,
             "refusing plain http"},
        Case{"badScheme", {"--portal-url", "ftp://portal.example.org"}, CommandLine::Action::Error, "scheme"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, BackgroundIsRead) {
    EXPECT_TRUE(ParseCommandLine({"--background"}).background);
    EXPECT_FALSE(ParseCommandLine({}).background);
}

// The toolkit's options (and their values) are left for the toolkit; ours stay, in order.
TEST(CommandLine, ToolkitOptionsAreLeftOut) {
    using Args = std::vector<std::string>;
    const struct {
        Args args;
        Args ours;
    } cases[] = {
        {{"-style", "fusion", "--portal-url", "https://p.example.org"}, {"--portal-url", "https://p.example.org"}},
        {{"-platform", "offscreen", "--background"}, {"--background"}},
        {{"-style=fusion", "--version"}, {"--version"}},
        {{"-reverse", "-session", "1234_5", "--help"}, {"--help"}},
        {{"-h"}, {"-h"}},
        {{"--bogus", "-sync"}, {"--bogus"}},
    };
    for (const auto& c : cases) EXPECT_EQ(WithoutToolkitOptions(c.args), c.ours);
}

// The real executable: its exit statuses and what it prints, without a display.
TEST(Executable, VersionHelpAndBadArguments) {
    const std::string exe = ORVANE_EXECUTABLE;
    const std::string version = std::string(" | grep -qxF 'Orvane ") + kVersion + "'";
    EXPECT_EQ(std::system((exe + " --version" + version).c_str()), 0);
    EXPECT_EQ(std::system((exe + " --help | grep -q -- --portal-url").c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --bogus 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --portal-url http://10.1.2.3 2>/dev/null").c_str())), 2);
    // The toolkit's own options are the toolkit's; unknown ones of ours still end the run.
    EXPECT_EQ(std::system((exe + " -style fusion --version" + version).c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " -platform offscreen --bogus 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " -platform offscreen -bogus 2>/dev/null").c_str())), 2);
}

}  // namespace
}  // namespace orvane::app
