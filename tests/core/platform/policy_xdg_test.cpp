#include <sys/stat.h>
#include <unistd.h>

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
// read), then "system". The policy is read from root's files only: these tests run as root.
class PolicyFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (::geteuid() != 0) GTEST_SKIP() << "the policy is read from root's files only; run as root";
        const std::string dirs = (m_root.path() / "missing").string() + ":relative:" + system().string();
        ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_DIRS"); }

    fs::path system() const { return m_root.path() / "system"; }
    fs::path file() const { return system() / "Orvane" / "policy.conf"; }
    void write(const std::string& text) { writeAt(file(), text); }
    static void writeAt(const fs::path& path, const std::string& text) {
        fs::create_directories(path.parent_path());
        std::ofstream(path, std::ios::binary) << text;
        fs::permissions(path, fs::perms(0644));
        fs::permissions(path.parent_path(), fs::perms(0755));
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

// The windows' language is kept as written (blanks around it dropped); the UI decides whether it
// ships it.
TEST_F(PolicyFileTest, ReadsTheLanguage) {
    write("PortalUrl=https://p.example\n  Language = fr-CA  \n");
    const Policy policy = ReadPolicy();
    EXPECT_EQ(policy.language, "fr-CA");
    EXPECT_EQ(policy.portalUrl, "https://p.example");
    EXPECT_TRUE(policy.problems.empty());
    write("Autostart=1\n");
    EXPECT_EQ(ReadPolicy().language, std::nullopt);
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

// A file that anyone but root could have written or replaced says nothing: not its owner's, not
// a group's or everyone's to change, not in a folder others can write to. The log names it and why.
TEST_F(PolicyFileTest, AFileOthersCouldHaveWrittenIsPassedOver) {
    constexpr uid_t kOtherUser = 65534;
    const fs::path elsewhere = m_root.path() / "elsewhere" / "policy.conf";
    const struct {
        const char* name;
        void (*spoil)(const fs::path& file, const fs::path& elsewhere);
        const char* why;
    } cases[] = {
        {"ownedByAnotherUser",
         [](const fs::path& f, const fs::path&) { ASSERT_EQ(::chown(f.c_str(), kOtherUser, 0), 0); },
         "owned by user 65534"},
        {"groupWritable", [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(0664)); },
         "writable by group or others"},
        {"worldWritable", [](const fs::path& f, const fs::path&) { fs::permissions(f, fs::perms(0646)); },
         "writable by group or others"},
        {"folderWorldWritable",
         [](const fs::path& f, const fs::path&) { fs::permissions(f.parent_path(), fs::perms(0757)); },
         "Orvane is writable by group or others"},
        {"folderOfAnotherUser",
         [](const fs::path& f, const fs::path&) { ASSERT_EQ(::chown(f.parent_path().c_str(), kOtherUser, 0), 0); },
         "Orvane is owned by user 65534"},
        {"folderAboveGroupWritable",
         [](const fs::path& f, const fs::path&) { fs::permissions(f.parent_path().parent_path(), fs::perms(0775)); },
         "system is writable by group or others"},
        // Root's link in root's folder, to a file that another user may change.
        {"linkToAnotherUsersFile",
         [](const fs::path& f, const fs::path& e) {
             fs::rename(f, e);
             ASSERT_EQ(::chown(e.parent_path().c_str(), kOtherUser, 0), 0);
             fs::create_symlink(e, f);
         },
         "elsewhere is owned by user 65534"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(system());
        fs::remove_all(elsewhere.parent_path());
        fs::create_directories(elsewhere.parent_path());
        write("PortalUrl=https://somebody.example\nAutostart=1\n");
        c.spoil(file(), elsewhere);
        const Policy policy = ReadPolicy();
        EXPECT_EQ(policy.portalUrl, std::nullopt);
        EXPECT_FALSE(policy.autostart);
        ASSERT_EQ(policy.problems.size(), 1U);
        EXPECT_NE(policy.problems[0].find("policy.conf: not used: "), std::string::npos) << policy.problems[0];
        EXPECT_NE(policy.problems[0].find(c.why), std::string::npos) << policy.problems[0];
    }
}

// A folder put first in the list cannot hide the administrator's file either: the first file that
// only root could have written is the one read, and a sticky folder above it (as /tmp) is fine.
TEST_F(PolicyFileTest, AnUntrustedFileDoesNotHideTheAdministrators) {
    write("PortalUrl=https://admin.example\n");
    const fs::path mine = m_root.path() / "mine";
    writeAt(mine / "Orvane" / "policy.conf", "PortalUrl=https://mine.example\n");
    ASSERT_EQ(::chown((mine / "Orvane" / "policy.conf").c_str(), 65534, 0), 0);
    const std::string dirs = mine.string() + ":" + system().string();
    ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
    const Policy policy = ReadPolicy();
    EXPECT_EQ(policy.portalUrl, "https://admin.example");
    ASSERT_EQ(policy.problems.size(), 1U);
    EXPECT_NE(policy.problems[0].find("mine/Orvane/policy.conf: not used"), std::string::npos) << policy.problems[0];
}

}  // namespace
}  // namespace orvane::platform
