// Runs on a private D-Bus session where the Secret Service's name is owned by a service that never
// answers, as a keyring still starting (or stuck) at log-in would: every call must end at its bound.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <gio/gio.h>
#include <gtest/gtest.h>

#include "session/sessions.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace orvane {
namespace {

// Owns org.freedesktop.secrets and takes every call to the objects below /org/freedesktop (where
// the service's objects live), but dispatches them to a main context that is never run, so no call
// is ever answered.
class SilentSecretService {
public:
    SilentSecretService() {
        GError* error = nullptr;
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
        if (m_bus == nullptr) return;
        m_context = g_main_context_new();
        g_main_context_push_thread_default(m_context);
        // The callbacks would run in the context that nobody runs, so they are never called.
        static const GDBusSubtreeVTable vtable = {
            [](GDBusConnection*, const gchar*, const gchar*, gpointer) -> gchar** { return nullptr; },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, gpointer) -> GDBusInterfaceInfo** {
                return nullptr;
            },
            [](GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, gpointer*,
               gpointer) -> const GDBusInterfaceVTable* { return nullptr; },
            {}};
        m_registration = g_dbus_connection_register_subtree(m_bus, "/org/freedesktop", &vtable,
                                                            G_DBUS_SUBTREE_FLAGS_DISPATCH_TO_UNENUMERATED_NODES,
                                                            nullptr, nullptr, &error);
        g_main_context_pop_thread_default(m_context);
        if (error != nullptr) g_clear_error(&error);
        GVariant* reply =
            g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                        "RequestName", g_variant_new("(su)", "org.freedesktop.secrets", 0u),
                                        G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (reply != nullptr) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;  // DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER
            g_variant_unref(reply);
        }
        if (error != nullptr) g_clear_error(&error);
    }
    SilentSecretService(const SilentSecretService&) = delete;
    SilentSecretService& operator=(const SilentSecretService&) = delete;
    ~SilentSecretService() {
        if (m_registration != 0) g_dbus_connection_unregister_subtree(m_bus, m_registration);
        if (m_context != nullptr) g_main_context_unref(m_context);
        if (m_bus != nullptr) g_object_unref(m_bus);
    }
    bool owned() const { return m_owned; }

private:
    GDBusConnection* m_bus = nullptr;
    GMainContext* m_context = nullptr;
    guint m_registration = 0;
    bool m_owned = false;
};

std::string readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(SessionWithSilentSecretStore, EveryCallEndsAtItsBoundAsLocked) {
    SilentSecretService service;
    ASSERT_TRUE(service.owned());
    test::TempDir dir;
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
    const auto file = dir.path() / "Orvane" / "session.json";
    std::filesystem::create_directories(file.parent_path());
    const std::string text =
        R"({"token":"sealed:v1:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","user_id":1})";
    std::ofstream(file, std::ios::binary) << text;

    auto sealer = MakePlatformSealer(300ms);
    SessionStore store(*sealer);
    const auto begin = std::chrono::steady_clock::now();
    auto loaded = store.LoadSession("https://portal.example.org");
    auto saved = store.SaveSession("https://portal.example.org", "tok-new", 1, "A", 2, "a@b");
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 10s);  // bounded, not stuck

    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, ErrorKind::Locked) << loaded.error().message;
    EXPECT_EQ(loaded.error().message,
              "the saved session cannot be opened now: the secure storage did not answer within 300 ms");
    ASSERT_FALSE(saved);
    EXPECT_EQ(saved.error().kind, ErrorKind::Locked) << saved.error().message;
    EXPECT_EQ(readAll(file), text);
}

}  // namespace
}  // namespace orvane
