#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/policy.h"
#include "test_support.h"

namespace orvane::platform {
namespace {

namespace fs = std::filesystem;

// The system's configuration folders in a temporary folder: a missing one, a relative one (never
// read), then "system".
class PolicyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string dirs = (m_root.path() / "missing").string() + ":relative:" + system().string();
        ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_DIRS"); }

    fs::path system() const { return m_root.path() / "system"; }
    void write(const std::string& text) {
        fs::create_directories(system() / "Orvane");
        std::ofstream(system() / "Orvane" / "policy.conf", std::ios::binary) << text;
    }

    test::TempDir m_root;
};

TEST_F(PolicyFileTest, ReadsTheAdministratorsFile) {
    const struct {
        const char* name;
        const char* text;  // nullptr: no file
        std::optional<std::string> portalUrl;
        bool autostart;
        std::size_t problems;
    } cases[] = {
        {"noFile", nullptr, std::nullopt, false, 0},
        {"empty", "", std::nullopt, false, 0},
        {"both", "PortalUrl=https://portal.school.example\nAutostart=1\n", "https://portal.school.example", true, 0},
        {"commentsBlanksAndCrLf",
         "# Orvane for the whole school\r\n\r\n; set by IT\r\n  PortalUrl = https://p.example/  \r\n Autostart = 0\r\n",
         "https://p.example/", false, 0},
        {"unknownKeysLeftOut", "Portal=https://wrong.example\nPortalUrl=https://p.example\nportalurl=https://x\n",
         "https://p.example", false, 2},
        {"badAutostart", "Autostart=yes\n", std::nullopt, false, 1},
        {"notKeyValue", "[Orvane]\nAutostart=1\n", std::nullopt, true, 1},
        {"lastWins", "PortalUrl=https://a.example\nPortalUrl=https://b.example\n", "https://b.example", false, 0},
        // The URL is kept as written: the same checks as the command line's refuse it where it is used.
        {"plainHttpKeptForTheCheck", "PortalUrl=http://p.example\n", "http://p.example", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(system());
        if (c.text != nullptr) write(c.text);
        const Policy policy = ReadPolicy();
        EXPECT_EQ(policy.portalUrl, c.portalUrl);
        EXPECT_EQ(policy.autostart, c.autostart);
        EXPECT_EQ(policy.problems.size(), c.problems);
        for (const auto& problem : policy.problems) EXPECT_NE(problem.find("policy.conf line "), std::string::npos);
    }
}

// The first folder in the list that holds a file is the one read, as for every XDG file.
TEST_F(PolicyFileTest, TheFirstFolderWithAFileWins) {
    write("PortalUrl=https://second.example\n");
    const fs::path first = m_root.path() / "first";
    fs::create_directories(first / "Orvane");
    std::ofstream(first / "Orvane" / "policy.conf") << "Autostart=1\n";
    const std::string dirs = first.string() + ":" + system().string();
    ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    const Policy policy = ReadPolicy();
    EXPECT_EQ(policy.portalUrl, std::nullopt);
    EXPECT_TRUE(policy.autostart);
}

}  // namespace
}  // namespace orvane::platform
