#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/version.h"
#include "command_line.h"
#include "test_support.h"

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

// A language code is kept as given (the windows pick the shipped language it names); anything else
// that cannot be one ends the run.
TEST(CommandLine, LanguageIsReadAndChecked) {
    const struct {
        std::vector<std::string> args;
        std::optional<std::string> language;  // nothing: an error
    } cases[] = {
        {{"--language", "fr"}, "fr"},
        {{"--language=de-CH"}, "de-CH"},
        {{"--language", "pt_BR", "--background"}, "pt_BR"},
        {{"--language", "zh-Hant-TW"}, "zh-Hant-TW"},
        {{"--language"}, std::nullopt},
        {{"--language", "f"}, std::nullopt},
        {{"--language", "fr/../../etc"}, std::nullopt},
        {{"--language="}, std::nullopt},
        {{"--language", "fr-"}, std::nullopt},
    };
    for (const auto& c : cases) {
        const CommandLine parsed = ParseCommandLine(c.args);
        if (c.language) {
            EXPECT_EQ(parsed.action, CommandLine::Action::Run) << parsed.error;
            EXPECT_EQ(parsed.language, c.language);
        } else {
            EXPECT_EQ(parsed.action, CommandLine::Action::Error) << c.args.back();
            EXPECT_NE(parsed.error.find("--language"), std::string::npos) << parsed.error;
        }
    }
    EXPECT_EQ(ParseCommandLine({}).language, std::nullopt);
}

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
    // --help in the language asked for; English by default, whatever the desktop's language.
    EXPECT_EQ(std::system((exe + " --help --language fr | grep -qF 'afficher ce texte'").c_str()), 0);
    EXPECT_EQ(std::system(("LANGUAGE= LANG=C LC_ALL=C " + exe + " --help | grep -qF 'show this text'").c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --bogus 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " --portal-url http://10.1.2.3 2>/dev/null").c_str())), 2);
    // The toolkit's own options are the toolkit's; unknown ones of ours still end the run.
    EXPECT_EQ(std::system((exe + " -style fusion --version" + version).c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " -platform offscreen --bogus 2>/dev/null").c_str())), 2);
    EXPECT_EQ(WEXITSTATUS(std::system((exe + " -platform offscreen -bogus 2>/dev/null").c_str())), 2);
}

// --help speaks the language chosen as the windows' is: the command line's, else the
// administrator's policy, else the desktop's.
TEST(Executable, HelpSpeaksTheChosenLanguage) {
    if (::geteuid() != 0) GTEST_SKIP() << "the policy is read from root's files only; run as root";
    namespace fs = std::filesystem;
    const test::TempDir root;
    fs::create_directories(root.path() / "Orvane");
    std::ofstream(root.path() / "Orvane" / "policy.conf") << "Language=de\n";
    fs::permissions(root.path() / "Orvane" / "policy.conf", fs::perms(0644));
    fs::permissions(root.path() / "Orvane", fs::perms(0755));
    const std::string exe = ORVANE_EXECUTABLE;
    const std::string spanishDesktop = "LANGUAGE=es LC_ALL=es_ES.UTF-8 ";
    const std::string policy = "XDG_CONFIG_DIRS=" + root.path().string() + " ";
    const std::string noPolicy = "XDG_CONFIG_DIRS=" + (root.path() / "none").string() + " ";
    EXPECT_EQ(std::system((spanishDesktop + noPolicy + exe + " --help | grep -qF 'mostrar este texto'").c_str()), 0);
    EXPECT_EQ(std::system((spanishDesktop + policy + exe + " --help | grep -qF 'diesen Text anzeigen'").c_str()), 0);
    EXPECT_EQ(
        std::system((spanishDesktop + policy + exe + " --language fr --help | grep -qF 'afficher ce texte'").c_str()),
        0);
    // A mistake is told in that language too, what was typed as it was.
    EXPECT_EQ(
        std::system(
            (spanishDesktop + noPolicy + exe + " --bogus 2>&1 | grep -qF 'argumento desconocido: --bogus'").c_str()),
        0);
}

}  // namespace
}  // namespace orvane::app
