#include "session/session_flow.h"

#include "base/log.h"
#include "base/secret_bytes.h"
#include "portal/api.h"

namespace orvane {

SessionFlow::SessionFlow(SessionStore& store, std::string portalUrl, std::vector<std::string> unboundTokenPortals)
    : m_store(store), m_portalUrl(std::move(portalUrl)) {
    const std::string base = TrimmedBase(m_portalUrl);
    for (const auto& portal : unboundTokenPortals) {
        if (TrimmedBase(portal) == base) m_takesUnboundToken = true;
    }
}

template <typename Change>
void SessionFlow::unlessSignedInSince(std::uint64_t seen, Change change) {
    std::scoped_lock lock(m_fileMutex);
    if (m_saves == seen) change();
}

Config ConfigFor(std::string_view portalUrl, const Session& session) {
    Config config = NewConfig(std::string(portalUrl));
    config.Token = session.Token;
    config.DeviceID = session.DeviceID;
    config.UserID = session.UserID;
    return config;
}

RestoredSession SessionFlow::Restore(const HttpOptions& http) {
    using Outcome = RestoredSession::Outcome;
    RestoredSession restored;
    bool currentForm = true;
    std::uint64_t seen = 0;
    {
        std::scoped_lock lock(m_fileMutex);
        seen = m_saves;
    }
    auto saved = m_store.LoadSession(m_portalUrl, &currentForm);
    const bool waits = !saved && saved.error().storageWaits();
    {
        // Tried again every few seconds while it waits: said once, and again when the reason changes.
        std::scoped_lock lock(m_fileMutex);
        if (waits && saved.error().message != m_waitingFor) log::Print("Waiting for secure storage:", saved.error());
        m_waitingFor = waits ? saved.error().message : std::string();
    }
    if (!saved) {
        if (waits) {
            restored.outcome = Outcome::StorageLocked;
            restored.failure = saved.error();
        }
        return restored;
    }
    if (!currentForm && !m_takesUnboundToken) {
        // An earlier version's token does not say which portal it came from; this portal is not one that
        // version could have used on its own, so the token stays here. The file is left as it is, as for a
        // session of another portal.
        WipeString(saved->Token);
        log::Print(
            "Saved session not used: an earlier version saved it without its portal, which may not be this one;"
            " sign in again");
        return restored;
    }
    if (!IsSafeHeaderValue(saved->Token)) {
        // A token that cannot be sent as it is: the same as one the portal refused.
        WipeString(saved->Token);
        log::Print("Session invalid");
        unlessSignedInSince(seen, [this] { m_store.ClearSession(); });
        restored.outcome = Outcome::Refused;
        return restored;
    }
    log::Print("Existing session found for", saved->UserName);
    restored.config = ConfigFor(m_portalUrl, *saved);
    restored.userName = saved->UserName;
    WipeString(saved->Token);
    auto check = ValidateSession(restored.config, http);
    if (http.stop.stop_requested()) return RestoredSession{};
    if (check) {
        log::Print("Session validated");
        restored.outcome = Outcome::Confirmed;
        // An earlier version's file: saved again sealed and bound to this portal, so that its token
        // can never be sent to another one.
        if (!currentForm) {
            unlessSignedInSince(seen, [&] {
                if (auto resaved = m_store.SaveSession(m_portalUrl, restored.config.Token, saved->UserID,
                                                       saved->UserName, saved->DeviceID, saved->Email);
                    resaved) {
                    log::Print("Saved session updated to this version's form");
                } else {
                    log::Print("Unable to save session:", resaved.error());
                }
            });
        }
    } else if (check.error().refused()) {
        log::Print("Session invalid");
        unlessSignedInSince(seen, [this] { m_store.ClearSession(); });
        restored = RestoredSession{};
        restored.outcome = Outcome::Refused;
    } else {
        log::Print("Session check failed:", check.error());
        restored.outcome = Outcome::Unreachable;
        restored.failure = check.error();
    }
    return restored;
}

Result<SignedIn> SessionFlow::SignIn(std::string_view email, std::string password, const HttpOptions& http) {
    Config config = NewConfig(m_portalUrl);
    auto reply = Login(config, email, password, http);
    WipeString(password);
    if (http.stop.stop_requested()) {
        if (reply) WipeString(reply->Token);
        return Fail(ErrorKind::Cancelled, "sign-in cancelled");
    }
    if (!reply) {
        log::Print("Login failed:", reply.error());
        return std::unexpected(reply.error());
    }
    log::Print("Logged in user:", reply->User.ID, reply->User.Name);
    config.Token = reply->Token;
    config.DeviceID = reply->DeviceID;
    config.UserID = reply->User.ID;
    {
        std::scoped_lock lock(m_fileMutex);
        if (auto saved = m_store.SaveSession(m_portalUrl, reply->Token, reply->User.ID, reply->User.Name,
                                             reply->DeviceID, email);
            !saved) {
            log::Print("Unable to save session:", saved.error());
        }
        ++m_saves;
    }
    WipeString(reply->Token);
    return SignedIn{std::move(config), std::move(reply->User.Name)};
}

void SessionFlow::Clear() {
    m_store.ClearSession();
}

}  // namespace orvane
