// Linux: the token is sealed with a 256-bit key that lives in the desktop's Secret Service.

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include <libsecret/secret.h>
#include <sodium.h>

#include "secret_bytes.h"
#include "token_sealer.h"

namespace orvane {
namespace {

// loadKey passes this schema and the same purpose to both the lookup and the store; if they
// differed, a stored key would not be found again.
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

// Owning the error through a unique_ptr frees it on early returns, and a null error is simply left
// alone.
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
    // Starts timing at construction. The cancellable is not owned and has to live until the
    // destructor has joined the thread.
    Watchdog(GCancellable* cancellable, std::chrono::milliseconds bound)
        : m_thread([this, cancellable, bound] {
              std::unique_lock lock(m_mutex);
              // Gives false only if the bound runs out before m_done is set, and only then is the
              // call cancelled; a spurious wake-up just tests the flag again.
              if (!m_cv.wait_for(lock, bound, [this] { return m_done; })) g_cancellable_cancel(cancellable);
          }) {}
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;
    ~Watchdog() {
        {
            // The lock makes the flag and the wait agree: the thread either sees m_done before
            // sleeping or is already waiting when notified.
            std::scoped_lock lock(m_mutex);
            m_done = true;
        }
        m_cv.notify_all();
        m_thread.join();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    // Must stay the last member, because the thread runs as soon as it is constructed and uses the
    // three above.
    std::thread m_thread;
};

std::string messageOf(GError* error, std::string_view fallback) {
    return error != nullptr && error->message != nullptr ? std::string(error->message) : std::string(fallback);
}

class SecretServiceSealer final : public TokenSealer {
public:
    explicit SecretServiceSealer(std::chrono::milliseconds bound) : m_bound(bound) {}

    Result<std::string> Seal(std::string_view token) override {
        // Sealing may create the key, so the first seal works on a service that holds none.
        auto key = loadKey(true);
        if (!key) return std::unexpected(Error{"no secure storage available: " + key.error().message});
        // The blob is the 24-byte nonce, the 16-byte tag and the ciphertext, which is as long as
        // the token: 60 bytes give 100.
        std::string blob(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + token.size(), '\0');
        auto* out = reinterpret_cast<unsigned char*>(blob.data());
        randombytes_buf(out, crypto_secretbox_NONCEBYTES);
        crypto_secretbox_easy(out + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(token.data()),
                              token.size(), out, key->data());
        return Base64Encode(out, blob.size());
    }

    Result<std::string> Unseal(std::string_view sealedBase64) override {
        auto blob = Base64Decode(sealedBase64);
        if (!blob) return std::unexpected(blob.error());
        // Anything under 40 bytes cannot hold nonce and tag, and the token size computed below
        // would wrap around.
        if (blob->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)
            return Fail(ErrorKind::Storage, "sealed token too short");
        // No key is created here, since a new one could not open what an older one sealed.
        auto key = loadKey(false);
        if (!key) return std::unexpected(key.error());
        const auto* in = reinterpret_cast<const unsigned char*>(blob->data());
        std::string token(blob->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
        // Reads the nonce from the front, as Seal wrote it; a non-zero result means that the tag
        // does not match this key and these bytes.
        if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(token.data()), in + crypto_secretbox_NONCEBYTES,
                                       blob->size() - crypto_secretbox_NONCEBYTES, in, key->data()) != 0) {
            return Fail(ErrorKind::Storage, "sealed token does not open with this user's key");
        }
        return token;
    }

private:
    // The key from the Secret Service; with `create`, a new one is made and stored when none exists.
    Result<SecretBytes> loadKey(bool create) {
        if (sodium_init() < 0) return Fail(ErrorKind::Storage, "libsodium could not be initialised");
        // Shared by the lookup and the store, and declared outside their blocks so that it
        // outlives both watchdogs.
        std::unique_ptr<GCancellable, CancellableDeleter> cancellable(g_cancellable_new());
        {
            GError* raw = nullptr;
            gchar* stored = nullptr;
            {
                Watchdog watchdog(cancellable.get(), m_bound);
                stored =
                    secret_password_lookup_sync(keySchema(), cancellable.get(), &raw, "purpose", kPurpose, nullptr);
            }
            std::unique_ptr<GError, ErrorDeleter> error(raw);
            if (error) return Fail(ErrorKind::Storage, messageOf(error.get(), "secret service lookup failed"));
            if (stored != nullptr) {
                std::string text(stored);
                // The string belongs to libsecret and needs its own free function; the copy in
                // text is wiped separately below.
                secret_password_free(stored);
                auto decoded = Base64Decode(text);
                WipeString(text);
                // Only a value of exactly 32 decoded bytes is taken, because secretbox reads that
                // many from the key pointer whatever the buffer holds.
                if (decoded && decoded->size() == crypto_secretbox_KEYBYTES) {
                    SecretBytes key(crypto_secretbox_KEYBYTES);
                    std::copy(decoded->begin(), decoded->end(), key.data());
                    WipeString(*decoded);
                    return key;
                }
                if (decoded) WipeString(*decoded);
                // With create set, a damaged value does not stop here: control goes on to make and
                // store a new key.
                if (!create) return Fail(ErrorKind::Storage, "the stored key is damaged");
            }
        }
        if (!create) return Fail(ErrorKind::Storage, "no key in the secret service (missing or locked)");

        SecretBytes key(crypto_secretbox_KEYBYTES);
        crypto_secretbox_keygen(key.data());
        // Stored as text because the password call expects a NUL-terminated string, while a raw
        // key can contain zero bytes.
        std::string text = Base64Encode(key.data(), key.size());
        GError* raw = nullptr;
        gboolean stored = FALSE;
        {
            Watchdog watchdog(cancellable.get(), m_bound);
            // The attributes are a variable argument list of name and value pairs, and the final
            // null ends it.
            stored = secret_password_store_sync(keySchema(), SECRET_COLLECTION_DEFAULT, "Orvane session key",
                                                text.c_str(), cancellable.get(), &raw, "purpose", kPurpose, nullptr);
        }
        // Done before the result is tested, so the key's text is cleared after a failed store as
        // well.
        WipeString(text);
        std::unique_ptr<GError, ErrorDeleter> error(raw);
        if (!stored)
            return Fail(ErrorKind::Storage, messageOf(error.get(), "the secret service did not store the key"));
        // Returned only once the service has stored it; a token sealed with an unsaved key could
        // not be opened later.
        return key;
    }

    std::chrono::milliseconds m_bound;
};

}  // namespace

// Only records the bound, which then applies to the lookup and the store separately.
std::unique_ptr<TokenSealer> MakePlatformSealer(std::chrono::milliseconds bound) {
    return std::make_unique<SecretServiceSealer>(bound);
}

}  // namespace orvane
