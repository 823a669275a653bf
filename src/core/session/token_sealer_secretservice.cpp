// Linux: the token is sealed with a 256-bit key that lives in the desktop's Secret Service.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include <libsecret/secret.h>
#include <sodium.h>

#include "base/base64.h"
#include "base/secret_bytes.h"
#include "session/token_sealer.h"

namespace orvane {
namespace {

// The schema under which the key item is stored and found again. The search in findKey and the
// store in loadOrCreateKey must use the same schema and the same purpose value, or a stored key
// would not be found. The null name ends the attribute list.
const SecretSchema* keySchema() {
    static const SecretSchema schema = {
        "Orvane",
        SECRET_SCHEMA_NONE,
        {{"purpose", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}
constexpr const char* kPurpose = "session-token-key";

// The deleters let a unique_ptr own GLib and libsecret results, so that early returns release
// them. A unique_ptr holding null does not call its deleter, so an unset error never reaches
// g_error_free.
struct ErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
struct CancellableDeleter {
    void operator()(GCancellable* c) const { g_object_unref(c); }
};

// Cancels a libsecret call that has not finished within the bound, so that a locked keyring
// waiting on an unlock prompt can never hang the caller.
class Watchdog {
public:
    // The cancellable is borrowed and must outlive this object; callers declare it first, since
    // locals are destroyed in reverse order.
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds bound)
        : m_thread([this, cancellable, bound] {
              std::unique_lock lock(m_mutex);
              // The predicate is tested before the first wait, so a call that is over before this
              // thread gets the mutex ends it at once. A false result means that the bound passed
              // with m_done still unset.
              if (!m_cv.wait_for(lock, bound, [this] { return m_done; })) g_cancellable_cancel(cancellable);
          }) {}
    // The thread holds this object's address, so the object must stay where it is.
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            // Set under the mutex, so the change cannot fall between the thread's test and its
            // sleep; the notification would then be lost and the destructor would wait out the
            // bound.
            std::scoped_lock lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        // After the join the thread can no longer cancel anything or touch the members about to be
        // destroyed.
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Declared last, so that the mutex, the condition variable and the flag exist before the
    // thread starts to use them.
    std::thread m_thread;
};

std::string messageOf(GError* error, std::string_view fallback) {
    return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

struct ObjectDeleter {
    void operator()(gpointer object) const { g_object_unref(object); }
};
// Frees the links and drops one reference on each element; it serves both the found items and the
// collections.
struct ItemListDeleter {
    void operator()(GList* list) const { g_list_free_full(list, g_object_unref); }
};
struct HashTableDeleter {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct SecretValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

// The key, or nothing when the service answered and holds no key item.
using FoundKey = std::optional<SecretBytes>;

// Seal and Unseal share one layout: the nonce, then secretbox's tag and ciphertext, all in Base64.
// The object keeps only the bound and fetches the key anew when it needs it, so a keyring unlocked
// between two calls is noticed by the second.
class SecretServiceSealer final : public TokenSealer {
public:
    explicit SecretServiceSealer(std::chrono::milliseconds bound) : m_bound(bound) {}

    Result<std::string> Seal(std::string_view token) override {
        // This comes first also because findKey initialises libsodium, which the random nonce
        // below relies on.
        auto key = loadOrCreateKey();
        // The kind is passed on unchanged, so the caller can still tell a locked storage from a
        // missing one.
        if (!key) return Fail(key.error().kind, "no secure storage available: " + key.error().message);
        // With a 24-byte nonce and a 16-byte tag, a 100-byte token gives a 140-byte blob and 188
        // Base64 characters.
        std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size(), '\0');
        auto* out = reinterpret_cast<unsigned char*>(blob.data());
        // Secretbox needs a new nonce for each message under the same key. It is not secret and
        // travels in front of the ciphertext; because of it, sealing one token twice gives
        // different texts.
        randombytes_buf(out, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(token.data()),
                              token.size(), out, key->data());
        return Base64Encode(out, blob.size());
    }

    Result<std::string> Unseal(std::string_view sealedBase64) override {
        auto blob = Base64Decode(sealedBase64);
        if (!blob) return std::unexpected(blob.error());
        // Also keeps the subtraction below from wrapping: 39 bytes minus 40 would be a huge
        // unsigned size. A blob of exactly 40 bytes passes and stands for an empty token.
        if (blob->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
            return Fail(ErrorKind::Storage, "sealed token too short");
        // Only looks the key up: a newly made key could not open a blob sealed before it existed.
        auto key = findKey();
        if (!key) return std::unexpected(key.error());
        if (!*key) return Fail(ErrorKind::Storage, "the key of the saved session is no longer in the secure storage");
        const auto* in = reinterpret_cast<const unsigned char*>(blob->data());
        std::string token(blob->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
        // The tag is verified as part of opening, so a different key or a changed byte gives an
        // error and not a garbled token.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()), in + crypto_secretbox_NONCEBYTES,
                                       blob->size() - crypto_secretbox_NONCEBYTES, in, (*key)->data()) != 0) {
            return Fail(ErrorKind::Storage, "sealed token does not open with this user's key");
        }
        return token;
    }

private:
    // A failed or cancelled call to the service: it may answer later, so the kind is Locked, or
    // NoService when there is no session bus or nothing on it offers a secure storage.
    Error unavailable(GError* error, std::string_view what) const {
        // Must come before noService, which takes the whole G_IO_ERROR domain for a missing
        // service; a timeout is in that domain too but has to be Locked.
        if (error != nullptr && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
            return Error{"the secure storage did not answer within " + std::to_string(m_bound.count()) + " ms",
                         ErrorKind::Locked};
        }
        const std::string reason = messageOf(error, "no reason given");
        return Error{what.empty() ? reason : std::string(what) + ": " + reason,
                     noService(error) ? ErrorKind::NoService : ErrorKind::Locked};
    }

    static bool noService(const GError* error) {
        if (error == nullptr) return false;
        if (error->domain == G_IO_ERROR) return true;  // the session bus itself cannot be reached
        if (error->domain != G_DBUS_ERROR) return false;
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_SPAWN_SERVICE_NOT_FOUND:
            case G_DBUS_ERROR_SPAWN_SERVICE_INVALID:
            case G_DBUS_ERROR_SPAWN_EXEC_FAILED:
            case G_DBUS_ERROR_SPAWN_CHILD_EXITED:
            case G_DBUS_ERROR_SPAWN_FAILED:
            case G_DBUS_ERROR_NO_SERVER:
            case G_DBUS_ERROR_DISCONNECTED:
                return true;
            // Other bus errors, a missing reply for one, leave the kind at Locked.
            default:
                return false;
        }
    }

    // Looks the key up without ever unlocking anything (so no prompt can appear). A service that
    // cannot be reached or does not answer in time, and a key item in a locked collection, give
    // Locked; a service that answers without the item gives no key.
    Result<FoundKey> findKey() {
        if (sodium_init() < 0) return Fail(ErrorKind::Storage, "libsodium could not be initialised");
        std::unique_ptr<GCancellable, CancellableDeleter> cancellable(g_cancellable_new());
        // One watchdog spans the whole lookup, so connecting, searching and loading the
        // collections share a single bound.
        Watchdog watchdog(cancellable.get(), m_bound);

        GError* raw = nullptr;
        std::unique_ptr<SecretService, ObjectDeleter> service(
            secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, cancellable.get(), &raw));
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        if (!service) return std::unexpected(unavailable(error.get(), ""));

        // The table has no destroy functions because it only points at string literals.
        std::unique_ptr<GHashTable, HashTableDeleter> attributes(g_hash_table_new(g_str_hash, g_str_equal));
        g_hash_table_insert(attributes.get(), const_cast<char*>("purpose"), const_cast<char*>(kPurpose));
        raw = nullptr;
        // SECRET_SEARCH_ALL asks for every match and not just the first, so the loop below can
        // pass over an unusable item and still find a good one.
        std::unique_ptr<GList, ItemListDeleter> items(secret_service_search_sync(
            service.get(), keySchema(), attributes.get(),
            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS), cancellable.get(), &raw));
        error.reset(raw);
        // Tested before the list: a failed search also gives a null list, which would otherwise
        // read as an empty result.
        if (error) return std::unexpected(unavailable(error.get(), "the secure storage could not be searched"));
        if (!items) {
            // A locked collection may not list its items at all (a keyring not yet unlocked since it
            // started): the key is gone for good only when every collection is open.
            raw = nullptr;
            // The service was opened with a session only, so its collections have to be loaded
            // before they can be listed.
            const bool loaded = secret_service_load_collections_sync(service.get(), cancellable.get(), &raw);
            error.reset(raw);
            if (!loaded) return std::unexpected(unavailable(error.get(), "the secure storage could not be read"));
            std::unique_ptr<GList, ItemListDeleter> collections(secret_service_get_collections(service.get()));
            for (GList* node = collections.get(); node != nullptr; node = node->next) {
                if (secret_collection_get_locked(static_cast<SecretCollection*>(node->data))) {
                    return Fail(ErrorKind::Locked, "the secure storage is locked");
                }
            }
            // A success without a key: loadOrCreateKey answers it by making one, Unseal by
            // reporting the key as gone.
            return FoundKey{};
        }

        bool damaged = false;
        // The first usable key wins. Locked items and items without a secret are skipped without
        // setting the flag, so a list of nothing else ends as Locked.
        for (GList* node = items.get(); node != nullptr; node = node->next) {
            auto* item = static_cast<SecretItem*>(node->data);
            if (secret_item_get_locked(item)) continue;
            std::unique_ptr<SecretValue, SecretValueDeleter> value(secret_item_get_secret(item));
            if (!value) continue;
            gsize length = 0;
            const gchar* bytes = secret_value_get(value.get(), &length);
            std::string text(bytes != nullptr ? bytes : "", bytes != nullptr ? length : 0);
            auto decoded = Base64Decode(text);
            // Wiped before the result is examined, so the key's text form is cleared on each path
            // that follows.
            WipeString(text);
            if (decoded && decoded->size() == crypto_secretbox_KEYBYTES) {
                SecretBytes key(crypto_secretbox_KEYBYTES);
                std::copy(decoded->begin(), decoded->end(), key.data());
                WipeString(*decoded);
                return FoundKey{std::move(key)};
            }
            if (decoded) WipeString(*decoded);
            damaged = true;
        }
        if (damaged) return Fail(ErrorKind::Storage, "the stored key is damaged");
        return Fail(ErrorKind::Locked, "the secure storage is locked");
    }

    // The key, made and stored first when the service holds none.
    Result<SecretBytes> loadOrCreateKey() {
        auto found = findKey();
        if (!found) return std::unexpected(found.error());
        if (*found) return std::move(**found);

        // Storing has its own cancellable and watchdog, so its bound starts afresh after the
        // lookup's: with 5 seconds each, Seal can take about 10.
        std::unique_ptr<GCancellable, CancellableDeleter> cancellable(g_cancellable_new());
        SecretBytes key(crypto_secretbox_KEYBYTES);
        crypto_secretbox_keygen(key.data());
        // The password call takes a NUL-terminated string, and raw key bytes may contain a zero;
        // 32 bytes become 44 characters, which findKey decodes and checks for length.
        std::string text = Base64Encode(key.data(), key.size());
        GError* raw = nullptr;
        gboolean stored = FALSE;
        {
            Watchdog watchdog(cancellable.get(), m_bound);
            stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Orvane session key",
                                                text.c_str(), cancellable.get(), &raw, "purpose", kPurpose, nullptr);
        }
        WipeString(text);
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        if (!stored) return std::unexpected(unavailable(error.get(), ""));
        return key;
    }

    std::chrono::milliseconds m_bound;
};

}  // namespace

// Does not contact the service; an unavailable storage first shows when Seal or Unseal is called.
std::unique_ptr<TokenSealer> MakePlatformSealer(std::chrono::milliseconds bound) {
    return std::make_unique<SecretServiceSealer>(bound);
}

}  // namespace orvane
