/*
 * Saves and loads a session through the platform's real token sealer while the keyring behind it
 * loses its key or is locked. The fixture builds a store over a temporary configuration directory,
 * and the helpers in keyring reach the same Secret Service over D-Bus to change its state. Both
 * tests save first, so that a key and a file exist, then disturb the keyring, and compare the
 * file's bytes to show that a failed call left them alone. The keyring outlives a single test, so
 * one that locks it must unlock it again.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <libsecret/secret.h>

#include "session/sessions.h"
#include "test_support.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

const std::string kPortal = "https://portal.example.org";

using test::ReadFile;

// Each test gets its own configuration directory and the real Secret Service of the private
// D-Bus session the test runs in.
class SecretServiceSession : public ::testing::Test {
protected:
    // The members are already built when this body runs, so the variable counts only for what the
    // store looks up later.
    SecretServiceSession() { setenv("XDG_CONFIG_HOME", m_dir.path().c_str(), 1); }
    fs::path folder() const { return m_dir.path() / "Orvane"; }
    fs::path file() const { return folder() / "session.json"; }

    test::TempDir m_dir;
    std::unique_ptr<TokenSealer> m_sealer = MakePlatformSealer();
    // Must stay below m_sealer, which it dereferences: members are built in order of declaration.
    SessionStore m_store{*m_sealer};
};

// ---------------------------------------------------------------- the sealed token and the secure storage

// The Secret Service of the test's private bus, driven directly.
namespace keyring {

constexpr const char* kLogin = "/org/freedesktop/secrets/collection/login";

// Returns a reply that the caller must unref, or null with the reason in error. A floating args is
// taken over by the D-Bus call.
GVariant* call(const char* interface, const char* method, GVariant* args, std::string& error) {
    GError* raw = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
    GVariant* reply = bus == nullptr ? nullptr
                                     : g_dbus_connection_call_sync(
                                           bus, "org.freedesktop.secrets", "/org/freedesktop/secrets", interface,
                                           method, args, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &raw);
    if (raw != nullptr) {
        error = raw->message;
        g_error_free(raw);
    }
    if (bus != nullptr) g_object_unref(bus);
    return reply;
}

// True means only that the service answered; the list of locked objects in the reply is not looked
// at.
bool lockLogin() {
    std::string error;
    const char* paths[] = {kLogin};
    GVariant* reply =
        call("org.freedesktop.Secret.Service", "Lock", g_variant_new("(@ao)", g_variant_new_objv(paths, 1)), error);
    if (reply != nullptr) g_variant_unref(reply);
    return reply != nullptr;
}

// Unlocks without a prompt, through gnome-keyring's own interface and a session without encryption.
bool unlockLogin(const std::string& password) {
    std::string error;
    GVariant* opened = call("org.freedesktop.Secret.Service", "OpenSession",
                            g_variant_new("(sv)", "plain", g_variant_new_string("")), error);
    if (opened == nullptr) return false;
    GVariant* output = nullptr;
    const char* session = nullptr;
    // The & in the format borrows the session path from opened, so opened must live until secret
    // has been built; output is a reference of its own.
    g_variant_get(opened, "(v&o)", &output, &session);
    // The secret's four parts are session, parameters, value and content type; a plain session has
    // no parameters, hence the empty array.
    GVariant* secret = g_variant_new(
        "(o@ay@ays)", session, g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, "", 0, 1),
        g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, password.data(), password.size(), 1), "text/plain");
    GVariant* reply = call("org.gnome.keyring.InternalUnsupportedGuiltRiddenInterface", "UnlockWithMasterPassword",
                           g_variant_new("(o@(oayays))", kLogin, secret), error);
    g_variant_unref(output);
    g_variant_unref(opened);
    if (reply != nullptr) g_variant_unref(reply);
    return reply != nullptr;
}

// Deletes the sealing key, as a user clearing the keyring would.
bool deleteKey() {
    static const SecretSchema schema = {"Orvane",
                                        SECRET_SCHEMA_NONE,
                                        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    // False also when nothing matched, so the test's assertion proves that the first save had
    // stored a key.
    return secret_password_clear_sync(&schema, nullptr, nullptr, "purpose", "session-token-key", nullptr);
}

}  // namespace keyring

TEST_F(SecretServiceSession, KeyGoneForGood_NoSavedSessionAndTheNextSaveWorks) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "tok-gone", 1, "A", 2, "a@b"));
    const std::string bytes = ReadFile(file());
    ASSERT_TRUE(keyring::deleteKey());
    auto loaded = m_store.LoadSession(kPortal);
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Storage) << loaded.error().message;
    EXPECT_NE(loaded.error().message.find("no longer in the secure storage"), std::string::npos)
        << loaded.error().message;
    // A load that fails for good still must not delete or rewrite the file.
    EXPECT_EQ(ReadFile(file()), bytes);

    ASSERT_TRUE(m_store.SaveSession(kPortal, "tok-new", 1, "A", 2, "a@b"));
    auto again = m_store.LoadSession(kPortal);
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(again->Token, "tok-new");
}

// Locks the keyring of the whole test process: it unlocks it again before it ends.
TEST_F(SecretServiceSession, LockedKeyring_LockedErrorFileUntouchedThenLoadsOnceUnlocked) {
    ASSERT_TRUE(m_store.SaveSession(kPortal, "tok-locked", 1, "A", 2, "a@b"));
    const std::string bytes = ReadFile(file());
    ASSERT_TRUE(keyring::lockLogin());

    // Both results are collected before anything is asserted: a failed ASSERT returns at once and
    // would leave the keyring locked for the tests that follow.
    auto loaded = m_store.LoadSession(kPortal);
    auto saved = m_store.SaveSession(kPortal, "tok-other", 1, "A", 2, "a@b");
    const bool unlocked = keyring::unlockLogin("orvane-test");

    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Locked) << loaded.error().message;
    EXPECT_EQ(loaded.error().message, "the saved session cannot be opened now: the secure storage is locked");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Locked) << saved.error().message;
    EXPECT_EQ(ReadFile(file()), bytes);

    ASSERT_TRUE(unlocked);
    auto later = m_store.LoadSession(kPortal);
    ASSERT_TRUE(later) << later.error().message;
    // The refused save carried tok-other, so reading tok-locked shows that it replaced nothing.
    EXPECT_EQ(later->Token, "tok-locked");
}

}  // namespace
}  // namespace orvane
