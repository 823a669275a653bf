#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "error.h"
#include "token_sealer.h"

namespace orvane {

// The persisted sign-in.
struct Session {
    std::string Token;
    std::int64_t UserID = 0;
    std::string UserName;
    std::int64_t DeviceID = 0;
    std::string Email;
};

// The session file "session.json" in the "Orvane" folder of the user's configuration directory.
// It keeps nothing in memory between calls; every operation works on the file.
class SessionStore {
public:
    explicit SessionStore(TokenSealer& sealer) : m_sealer(sealer) {}

    // Full path of the session file; makes sure that its folder exists.
    std::string sessionFile() const;

    // Writes the session; the token is sealed first, and without a sealer nothing is written.
    // The file is replaced whole (a failed save leaves the previous file as it was).
    Result<void> SaveSession(std::string_view token, std::int64_t userId, std::string_view userName,
                             std::int64_t deviceId, std::string_view email);

    Result<Session> LoadSession();

    // Deletes the file; every failure, a missing file included, is ignored.
    void ClearSession();

private:
    TokenSealer& m_sealer;
};

// The file's exact bytes for a record (the token as given).
std::string EncodeSession(const Session& session);
// A record from the file's text, as stored (the token not unsealed).
Result<Session> DecodeSession(std::string_view text);

}  // namespace orvane
