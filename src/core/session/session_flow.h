#pragma once

// The steps of a session that do not need a window: restoring the saved session and having the
// portal confirm it, signing in and saving the session, and forgetting it. Blocking (the secure
// storage and the portal are asked): call from a worker thread, never from the UI thread.

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "net/http.h"
#include "portal/config.h"
#include "session/sessions.h"

namespace orvane {

// What restoring the saved session found.
struct RestoredSession {
    enum class Outcome {
        None,           // no saved session, or one that cannot be read: sign in
        Confirmed,      // the portal confirmed it
        Refused,        // the portal refused it (or its token could not be sent); the file is gone
        Unreachable,    // the portal could not confirm it now; the session goes on, `failure` says why
        StorageLocked,  // the secure storage cannot open it now (locked, or no service); `failure` says which
    };
    Outcome outcome = Outcome::None;
    Config config;         // with Confirmed and Unreachable
    std::string userName;  // the saved user's name, with Confirmed and Unreachable
    Error failure;         // with Unreachable and StorageLocked
};

// A sign-in the portal accepted.
struct SignedIn {
    Config config;
    std::string userName;
};

// One portal's session steps over one session file. Holds no session of its own. Restore and
// SignIn may run at the same time on two threads: what a restore would change in the file (removing
// a refused session, saving an earlier version's again) it leaves alone once a sign-in has saved its
// session meanwhile.
//
// A token saved by an earlier version is bound to no portal: it is sent only when this flow's portal
// is one of `unboundTokenPortals`, the portals an earlier version could have used without being told
// on its command line (the default compiled in, and the administrator's policy).
class SessionFlow {
public:
    SessionFlow(SessionStore& store, std::string portalUrl,
                std::vector<std::string> unboundTokenPortals = {std::string(DefaultPortalURL())});

    // Reads the saved session and asks the portal to confirm it. Logs "Existing session found for"
    // with the name, then "Session validated", "Session invalid" (and removes the file) or "Session
    // check failed:" with the reason; "Waiting for secure storage:" when the storage is locked or
    // missing (once, and again only when the reason changes). A confirmed session saved by an
    // earlier version (its token plain, or not bound to its portal) is saved again in this version's
    // form. Such a token is not sent at all when this portal is not among the unbound token's
    // portals: "Saved session not used:" is logged with why, the file is kept, and the outcome is
    // None. A stop requested through `http.stop` ends it early with outcome None.
    RestoredSession Restore(const HttpOptions& http);

    // Signs in with the email address and password exactly as typed, then saves the session. Logs
    // "Login failed:" or "Logged in user:" with the ID and name, and "Unable to save session:" when
    // the file cannot be written (the session goes on all the same). The password is wiped. A stop
    // requested through `http.stop` ends it with a Cancelled error, nothing logged or saved.
    Result<SignedIn> SignIn(std::string_view email, std::string password, const HttpOptions& http);

    // Forgets the saved session (sign-out, or a session the portal refused later).
    void Clear();

    const std::string& portalUrl() const { return m_portalUrl; }

private:
    // Runs `change` on the file unless a sign-in has saved a session since `seen` was read.
    template <typename Change>
    void unlessSignedInSince(std::uint64_t seen, Change change);

    SessionStore& m_store;
    std::string m_portalUrl;
    bool m_takesUnboundToken = false;  // the portal is one an earlier version's token may go to
    std::mutex m_fileMutex;
    std::uint64_t m_saves = 0;  // sessions saved by SignIn
    std::string m_waitingFor;   // why the last restore waited for the secure storage, if it did
};

// The Config of a session: the portal's base URL and the session's token, device and user.
Config ConfigFor(std::string_view portalUrl, const Session& session);

}  // namespace orvane
