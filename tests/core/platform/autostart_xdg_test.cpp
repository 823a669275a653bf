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

class XdgAutostartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", m_home.path().c_str(), 1);
        m_autostart = MakePlatformAutostart("orvane");
    }
    void TearDown() override { ::unsetenv("XDG_CONFIG_HOME"); }

    fs::path entry() const { return m_home.path() / "autostart" / "example.pellicor.Orvane.desktop"; }
    void writeEntry(const std::string& text) {
        fs::create_directories(entry().parent_path());
        std::ofstream(entry()) << text;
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

// Overrides written by hand or by another tool are read as the specification reads them.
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
    std::ofstream(m_home.path() / "autostart") << "a file where the folder should be";
    auto changed = m_autostart->setEnabled(false);
    ASSERT_FALSE(changed);
    EXPECT_EQ(changed.error().kind, ErrorKind::Storage);
    EXPECT_TRUE(m_autostart->enabled());
}

}  // namespace
}  // namespace orvane
