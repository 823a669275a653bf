// Runs with no D-Bus session bus at all: saving must fail clearly and write nothing.
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "session/sessions.h"
#include "test_support.h"

namespace orvane {
namespace {

TEST(SessionWithoutSecretStore, SaveFailsAndWritesNothing) {
    test::TempDir dir;
    // The final 1 replaces a value already set. Nothing puts the old one back, so each test here
    // sets its own folder before it makes a store.
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    auto sealer = MakePlatformSealer();
    SessionStore store(*sealer);
    const auto begin = std::chrono::steady_clock::now();
    auto result = store.SaveSession("https://portal.example.org", "tok-secret", 1, "A", 2, "a@b");
    ASSERT_FALSE(result);
    EXPECT_TRUE(result.error().message.starts_with("no secure storage available: ")) << result.error().message;
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "Orvane" / "session.json"));
    // Without a bus the save has to give up soon, not wait for a service that will not come.
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(10));
}

TEST(SessionWithoutSecretStore, SealedFileLoadsWithTheSealedTextAsToken) {
    test::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::filesystem::create_directories(dir.path() / "Orvane");
    // There is no mark, and without the service nothing can show whether this is sealed text or a
    // plain token, so it comes back unchanged as the token.
    const std::string sealed = "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA";
    {
        // The block closes the stream, so all of the text is on disk before the store reads it.
        std::ofstream out(dir.path() / "Orvane" / "session.json");
        out << R"({"token":")" << sealed << R"(","user_id":1})";
    }
    auto sealer = MakePlatformSealer();
    SessionStore store(*sealer);
    auto loaded = store.LoadSession("https://portal.example.org");
    ASSERT_TRUE(loaded) << loaded.error().message;
    EXPECT_EQ(loaded->Token, sealed);
}

// The mark settles what the test above leaves open: the token is sealed, so it may not be passed
// on as plain. NoService, unlike the Storage kind used for damaged text, says that opening may
// work later, and the file stays as it was for that.
TEST(SessionWithoutSecretStore, MarkedSealedTokenWaitsForTheServiceNotAPlainToken) {
    test::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    std::filesystem::create_directories(dir.path() / "Orvane");
    const std::string text =
        R"({"token":"sealed:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","user_id":1})";
    {
        std::ofstream out(dir.path() / "Orvane" / "session.json");
        out << text;
    }
    auto sealer = MakePlatformSealer();
    SessionStore store(*sealer);
    auto loaded = store.LoadSession("https://portal.example.org");
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::NoService) << loaded.error().message;
    EXPECT_TRUE(loaded.error().message.starts_with("the saved session cannot be opened now: "))
        << loaded.error().message;
    std::ifstream in(dir.path() / "Orvane" / "session.json");
    std::string after((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(after, text);
}

}  // namespace
}  // namespace orvane
