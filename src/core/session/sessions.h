#pragma once

// The session file: its path, encoding and the sealing of its token. Blocking file and secret
// store work: off the UI thread (the secret store may take seconds to answer).

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "session/token_sealer.h"

namespace orvane {

// The persisted sign-in.
struct Session {
    std::string Token;
    std::int64_t UserID = 0;
    std::string UserName;
    std::int64_t DeviceID = 0;
    std::string Email;
};

// The marker before a sealed token in the file. An unmarked value is a plain token, or a token
// sealed by an earlier version (without the portal), and is read as such.
inline constexpr std::string_view kSealedTokenMark = "sealed:v1:";

// The session file "session.json" in the "Orvane" folder of the user's configuration directory
// (platform::UserConfigFolder). It keeps nothing in memory between calls; every operation works on
// the file. Without that folder (HOME unset on Linux, say) there is no file: saving and loading
// fail with kind Storage and say why, and nothing is written into the current folder.
class SessionStore {
public:
    explicit SessionStore(TokenSealer& sealer) : m_sealer(sealer) {}

    // Full path of the session file, empty when there is none; makes sure that its folder exists.
    std::string sessionFile() const;

    // Writes the session made with the portal at `portalUrl`. The token is sealed first, together
    // with the portal's base URL, and marked; without a sealer nothing is written. The file is
    // replaced whole (a failed save leaves the previous file as it was).
    Result<void> SaveSession(std::string_view portalUrl, std::string_view token, std::int64_t userId,
                             std::string_view userName, std::int64_t deviceId, std::string_view email);

    // Reads the session for the portal at `portalUrl`, the token unsealed. Errors, the file
    // untouched in every case:
    // - kind Locked: the token is sealed and its key cannot be read now (the secure storage is not
    //   running, locked, or does not answer in time); the same call may succeed later;
    // - kind Storage: no file or an unreadable one; a sealed token whose key is gone for good or
    //   that does not open; "the saved session belongs to another portal";
    // - kind BadReply: the file is not a session record.
    // `currentForm`, when given, tells whether the token was stored in this version's form, marked
    // and bound to its portal (a file of an earlier version holds it plain, or sealed alone).
    Result<Session> LoadSession(std::string_view portalUrl, bool* currentForm = nullptr);

    // Deletes the file; every failure, a missing file included, is ignored.
    void ClearSession();

private:
    TokenSealer& m_sealer;
};

// The file's exact bytes for a record (the token as given).
std::string EncodeSession(const Session& session);
// A record from the file's text, as stored (the token not unsealed).
Result<Session> DecodeSession(std::string_view text);

// The value stored under "token": the mark, then the sealer's Base64 of the portal's base URL
// (trailing "/" removed) bound to the token.
Result<std::string> SealSessionToken(TokenSealer& sealer, std::string_view portalUrl, std::string_view token);
// The bearer token from a stored value, for the portal at `portalUrl`: a marked value is unsealed
// and must belong to that portal; an unmarked one is unsealed when it opens, else taken as it is.
Result<std::string> OpenSessionToken(TokenSealer& sealer, std::string_view stored, std::string_view portalUrl);

// The bytes that are sealed for a token, and their inverse (exposed for tests and fuzzing).
std::string SealedPayload(std::string_view portalUrl, std::string_view token);
struct PayloadParts {
    std::string portalUrl;
    std::string token;
};
Result<PayloadParts> ReadSealedPayload(std::string_view payload);

}  // namespace orvane
