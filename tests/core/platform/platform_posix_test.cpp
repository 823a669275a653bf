#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "test_support.h"

namespace orvane::platform {
namespace {

// An environment variable set, or unset, while this lives.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name) {
        if (const char* old = std::getenv(name)) m_old = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name, m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name);
        }
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};

TEST(UserLogFolder, StateHomeThenHome) {
    const struct {
        const char* stateHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/var/state/ann", "/home/ann", "/var/state/ann/orvane/logs"},
        {nullptr, "/home/ann", "/home/ann/.local/state/orvane/logs"},
        {"relative/state", "/home/ann", "/home/ann/.local/state/orvane/logs"},  // only an absolute path counts
        {"", "/home/ann", "/home/ann/.local/state/orvane/logs"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {nullptr, "ann", ""},  // a relative home would follow the current folder
        {"relative/state", "./ann", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv state("XDG_STATE_HOME", c.stateHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserLogFolder(), std::filesystem::path(c.folder))
            << (c.stateHome ? c.stateHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
}

// Only an absolute path names the settings folder: a relative or missing one would put the client's
// files under whatever folder it was started in, so there is none, and a message says why.
TEST(UserConfigFolder, ConfigHomeThenHome_AbsoluteOnly) {
    const struct {
        const char* configHome;
        const char* home;
        const char* folder;
    } cases[] = {
        {"/var/config/ann", "/home/ann", "/var/config/ann"},
        {nullptr, "/home/ann", "/home/ann/.config"},
        {"relative/config", "/home/ann", "/home/ann/.config"},
        {"", "/home/ann", "/home/ann/.config"},
        {nullptr, nullptr, ""},
        {nullptr, "", ""},
        {nullptr, "ann", ""},
        {"relative/config", "./ann", ""},
    };
    for (const auto& c : cases) {
        ScopedEnv config("XDG_CONFIG_HOME", c.configHome);
        ScopedEnv home("HOME", c.home);
        EXPECT_EQ(UserConfigFolder(), std::filesystem::path(c.folder))
            << (c.configHome ? c.configHome : "(unset)") << " " << (c.home ? c.home : "(unset)");
    }
    EXPECT_EQ(NoUserConfigFolderText(), "neither XDG_CONFIG_HOME nor HOME is set to an absolute path");
}

// Standard error into a file: nobody keeps it unless the journal says that file is its stream.
TEST(StandardErrorIsKept, OnlyTheJournalsOwnStream) {
    test::TempDir dir;
    const std::string path = (dir.path() / "stderr.txt").string();
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    ::dup2(::fileno(file), STDERR_FILENO);
    struct stat info {};
    ASSERT_EQ(::fstat(STDERR_FILENO, &info), 0);
    const std::string own = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino);
    const std::string other = std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino + 1);
    const std::string trailing = own + "x";
    const struct {
        const char* journal;
        bool kept;
    } cases[] = {
        {nullptr, false},          {own.c_str(), true},
        {other.c_str(), false},  // the journal's stream went to a child; this one was redirected
        {trailing.c_str(), false}, {"", false},
        {"garbage", false},
    };
    std::vector<bool> results;
    for (const auto& c : cases) {
        ScopedEnv journal("JOURNAL_STREAM", c.journal);
        results.push_back(StandardErrorIsKept());
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    std::fclose(file);
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i], cases[i].kept) << (cases[i].journal ? cases[i].journal : "(unset)");
    }
}

}  // namespace
}  // namespace orvane::platform
