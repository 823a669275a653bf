#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "platform/autostart.h"
#include "test_support.h"

namespace orvane {
namespace {

namespace fs = std::filesystem;

constexpr const char* kEntryName = "example.pellicor.Orvane.desktop";
constexpr const char* kSystemEntry =
    "[Desktop Entry]\nType=Application\nName=Orvane\nExec=orvane --background\nIcon=example.pellicor.Orvane\n";

// A user's configuration folder and the system's ($XDG_CONFIG_DIRS: a missing folder, then
// "system"), in a temporary folder.
class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", (m_home.path() / "user").c_str(), 1);
        const std::string dirs = (m_home.path() / "missing").string() + ":relative:" + systemDir().string();
        ::setenv("XDG_CONFIG_DIRS", dirs.c_str(), 1);
        writeSystemEntry(kSystemEntry);
        m_autostart = MakePlatformAutostart("/opt/orvane/bin/orvane");
    }
    void TearDown() override {
        ::unsetenv("XDG_CONFIG_HOME");
        ::unsetenv("XDG_CONFIG_DIRS");
    }

    fs::path systemDir() const { return m_home.path() / "system"; }
    fs::path entry() const { return m_home.path() / "user" / "autostart" / kEntryName; }
    void writeEntry(const std::string& text) {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry()) << text;
    }
    void writeSystemEntry(const std::string& text) {
        fs::create_directories(systemDir() / "autostart");
        std::ofstream(systemDir() / "autostart" / kEntryName) << text;
    }
    std::string readEntry() const {
        std::ifstream in(entry());
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    test::TempDir m_home;
    std::unique_ptr<Autostart> m_autostart;
};

TEST_F(XdgAutostartTest, OffWritesTheHiddenOverride_OnRemovesIt) {
    EXPECT_TRUE(m_autostart->enabled());  // no override: the system-wide entry starts it
    ASSERT_TRUE(m_autostart->setEnabled(false));
    EXPECT_FALSE(m_autostart->enabled());
    const std::string text = readEntry();
    EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
    EXPECT_NE(text.find("\nHidden=true\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nType=Application\n"), std::string::npos) << text;
    ASSERT_TRUE(m_autostart->setEnabled(false));  // again: still one override
    EXPECT_FALSE(m_autostart->enabled());
    ASSERT_TRUE(m_autostart->setEnabled(true));
    EXPECT_FALSE(fs::exists(entry()));
    EXPECT_TRUE(m_autostart->enabled());
    EXPECT_TRUE(m_autostart->setEnabled(true));  // nothing to remove is fine
}

// Overrides written by hand or by another tool are read as the desktop reads them at sign-in.
TEST_F(XdgAutostartTest, ReadsHiddenOnlyFromTheMainGroup) {
    const struct {
        const char* text;
        bool enabled;
    } cases[] = {
        {"[Desktop Entry]\nHidden=true\n", false},
        {"[Desktop Entry]\r\nName=Orvane\r\n Hidden = true \r\n", false},
        {"[Desktop Entry]\nHidden=false\n", true},
        {"[Desktop Entry]\nHidden=True\n", true},  // values are case-sensitive
        {"[Desktop Entry]\nName=Orvane\n[Desktop Action x]\nHidden=true\n", true},
        {"[Desktop Entry]\nHiddenish=true\n", true},
        {"", true},
    };
    for (const auto& c : cases) {
        writeEntry(c.text);
        EXPECT_EQ(m_autostart->enabled(), c.enabled) << c.text;
    }
}

TEST_F(XdgAutostartTest, UnwritableFolderIsAnError) {
    fs::create_directories(m_home.path());
    fs::create_directories(m_home.path() / "user");
    std::ofstream(m_home.path() / "user" / "autostart") << "a file where the folder should be";
    auto changed = m_autostart->setEnabled(false);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, ErrorKind::Storage);
    EXPECT_TRUE(m_autostart->enabled());
}

// What the box shows is what the desktop will do at the next sign-in: the user's entry takes the
// place of the system's, and either can be turned off two ways. Whatever the start, turning it on
// and off ends in that state.
TEST_F(XdgAutostartTest, ShowsWhatTheNextSignInDoes_AndTurnsOnAndOffFromEveryState) {
    const struct {
        const char* name;
        const char* system;  // nullptr: no system entry (a build run where it was built)
        const char* user;    // nullptr: no user entry
        bool enabled;
    } cases[] = {
        {"systemOnly", kSystemEntry, nullptr, true},
        {"nothingInstalled", nullptr, nullptr, false},
        {"systemHidden", "[Desktop Entry]\nExec=orvane\nHidden=true\n", nullptr, false},
        {"systemOffForGnome", "[Desktop Entry]\nExec=orvane\nX-GNOME-Autostart-enabled=false\n", nullptr, false},
        {"systemOnForGnome", "[Desktop Entry]\nExec=orvane\nX-GNOME-Autostart-enabled=true\n", nullptr, true},
        {"userHidesSystem", kSystemEntry, "[Desktop Entry]\nHidden=true\n", false},
        {"userOffForGnome", kSystemEntry, "[Desktop Entry]\nExec=orvane\nX-GNOME-Autostart-enabled=false\n", false},
        {"userOnOverSystemOff", "[Desktop Entry]\nHidden=true\n", "[Desktop Entry]\nExec=/x/orvane\n", true},
        {"userOwnEntry", nullptr, "[Desktop Entry]\nExec=/x/orvane --background\n", true},
        {"userOwnEntryHidden", nullptr, "[Desktop Entry]\nExec=/x/orvane\nHidden=true\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(systemDir());
        fs::remove(entry());
        if (c.system != nullptr) writeSystemEntry(c.system);
        if (c.user != nullptr) writeEntry(c.user);
        EXPECT_EQ(m_autostart->enabled(), c.enabled);

        ASSERT_TRUE(m_autostart->setEnabled(true));
        EXPECT_TRUE(m_autostart->enabled());
        ASSERT_TRUE(m_autostart->setEnabled(false));
        EXPECT_FALSE(m_autostart->enabled());
        ASSERT_TRUE(m_autostart->setEnabled(true));
        EXPECT_TRUE(m_autostart->enabled());
    }
}

// Without a system entry that starts it, turning it on writes a whole entry of the user's own that
// starts this very program in the background, its path written as desktop entries quote it.
TEST_F(XdgAutostartTest, WithoutASystemEntryOnWritesAWholeEntryForThisProgram) {
    fs::remove_all(systemDir());
    const struct {
        const char* executable;
        const char* exec;
    } cases[] = {
        {"/opt/orvane/bin/orvane", "Exec=/opt/orvane/bin/orvane --background"},
        {"/home/ann/src/Orvane Build/orvane", R"(Exec="/home/ann/src/Orvane Build/orvane" --background)"},
        {"/home/ann/$x/100%/a\\b\"c", R"(Exec="/home/ann/\\$x/100%%/a\\\\b\\"c" --background)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.executable);
        auto autostart = MakePlatformAutostart(c.executable);
        ASSERT_TRUE(autostart->setEnabled(true));
        EXPECT_TRUE(autostart->enabled());
        const std::string text = readEntry();
        EXPECT_TRUE(text.starts_with("[Desktop Entry]\n")) << text;
        for (const std::string& line : {std::string("Type=Application"), std::string("Name=Orvane"),
                                        std::string("Icon=example.pellicor.Orvane"), std::string(c.exec)}) {
            EXPECT_NE(text.find("\n" + line + "\n"), std::string::npos) << line << " in\n" << text;
        }
        EXPECT_EQ(text.find("Hidden"), std::string::npos) << text;
        // Off removes the user's own entry: nothing is left to start it.
        ASSERT_TRUE(autostart->setEnabled(false));
        EXPECT_FALSE(fs::exists(entry()));
        EXPECT_FALSE(autostart->enabled());
    }
    // A program named by a relative path could not be found at sign-in.
    auto relative = MakePlatformAutostart("build/orvane");
    auto refused = relative->setEnabled(true);
    ASSERT_FALSE(refused);
    EXPECT_FALSE(relative->enabled());
}

// An administrator keeps it on: an earlier "off" of the user's is undone, and it cannot be turned
// off again.
TEST_F(XdgAutostartTest, PolicyKeepsItOn) {
    ASSERT_TRUE(m_autostart->setEnabled(false));
    PolicyAutostart kept(MakePlatformAutostart("/opt/orvane/bin/orvane"));
    EXPECT_TRUE(kept.setByAdministrator());
    EXPECT_FALSE(kept.enabled());
    ASSERT_TRUE(kept.KeepOn());
    EXPECT_TRUE(kept.enabled());
    EXPECT_FALSE(fs::exists(entry()));

    auto refused = kept.setEnabled(false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().kind, ErrorKind::Invalid);
    EXPECT_TRUE(kept.enabled());
    EXPECT_FALSE(m_autostart->setByAdministrator());
}

}  // namespace
}  // namespace orvane
