/*
 * Keeps a signed-in session in a JSON file in the user's configuration folder. Saving seals the
 * token together with the portal's base URL, encodes the session and replaces the file; loading
 * decodes the file, opens the token and compares the sealed URL with the caller's portal. The
 * token member therefore holds sealed text on disk and the opened token once LoadSession has
 * returned. A mark in front of the sealed text tells this form from older ones, which name no
 * portal.
 */
#include "session/sessions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <variant>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "base/json_read.h"
#include "base/secret_bytes.h"
#include "base/utf8.h"
#include "platform/platform.h"
#include "portal/config.h"

namespace fs = std::filesystem;

namespace orvane {
namespace {

constexpr const char* kFolder = "Orvane";
constexpr const char* kFileName = "session.json";

// A JSON string, with <, >, &, the line and paragraph separators and control characters as \u
// escapes, and each byte of invalid UTF-8 as \ufffd.
void appendQuoted(std::string& out, std::string_view text) {
    utf8::AppendQuoted(
        out, text,
        [](std::uint32_t cp) {
            const bool escaped = cp == '<' || cp == '>' || cp == '&' || cp == 0x2028 || cp == 0x2029 || cp < 0x20;
            return escaped ? fmt::format("\\u{:04x}", cp) : std::string();
        },
        [](unsigned char) { return std::string("\\ufffd"); });
}

// Folds ASCII letters only, independent of the locale; other bytes must match exactly.
bool equalFold(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

// The session file's path; makes sure that its folder exists. Without a user's configuration
// folder, none: a relative path would put the file in whatever folder the client was started in.
Result<fs::path> sessionPath() {
    const fs::path config = platform::UserConfigFolder();
    if (config.empty() || !config.is_absolute()) {
        return Fail(ErrorKind::Storage, "no folder for the session file: " + platform::NoUserConfigFolderText());
    }
    const fs::path folder = config / kFolder;
    std::error_code ignored;
    // create_directories returns true only when it made the folder, so the permissions of an
    // existing one are left alone. A failure is not reported here; it shows when the file itself
    // is opened or written.
    if (fs::create_directories(folder, ignored)) {
        fs::permissions(folder,
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec | fs::perms::others_read |
                            fs::perms::others_exec,
                        ignored);
    }
    return folder / kFileName;
}

}  // namespace

// Writes the members in a fixed order under the keys that DecodeSession looks up. The token is
// written as it stands, so the caller must have sealed it already.
std::string EncodeSession(const Session& session) {
    std::string out = "{\"token\":";
    appendQuoted(out, session.Token);
    out += ",\"user_id\":" + std::to_string(session.UserID);
    out += ",\"user_name\":";
    appendQuoted(out, session.UserName);
    out += ",\"device_id\":" + std::to_string(session.DeviceID);
    out += ",\"email\":";
    appendQuoted(out, session.Email);
    out += '}';
    return out;
}

Result<Session> DecodeSession(std::string_view text) {
    auto value = json::ParseOneOrdered(text);
    if (!value) return std::unexpected(value.error());
    Session session;
    if (auto ok = json::ExpectObject(*value, "Session"); !ok) return std::unexpected(ok.error());
    // A JSON null that passes ExpectObject gives a default Session, not an error.
    if (value->is_null()) return session;

    // Members are taken in document order, each by its exact key or else by a key that differs
    // only in letter case; a later member overwrites an earlier one.
    using Field = std::variant<std::string*, std::int64_t*>;
    // Each key is paired with a pointer into `session`, so reading a member writes straight to its
    // field; the variant carries whether that is text or a number.
    const std::pair<std::string_view, Field> fields[] = {{"token", &session.Token},
                                                         {"user_id", &session.UserID},
                                                         {"user_name", &session.UserName},
                                                         {"device_id", &session.DeviceID},
                                                         {"email", &session.Email}};
    const auto fieldFor = [&fields](std::string_view key) -> const std::pair<std::string_view, Field>* {
        for (const auto& f : fields) {
            if (key == f.first) return &f;
        }
        // Reached only when no key matches exactly: "User_ID" is found here as user_id.
        for (const auto& f : fields) {
            if (equalFold(key, f.first)) return &f;
        }
        return nullptr;
    };
    for (const auto& [key, member] : value->items()) {
        const auto* field = fieldFor(key);
        // Unknown members are skipped, so a file with extra keys still loads.
        if (field == nullptr) continue;
        auto read = std::visit([&](auto* out) { return json::ReadValue(member, "Session", field->first, *out); },
                               field->second);
        // One known member that cannot be read fails the whole session instead of leaving it half
        // filled.
        if (!read) return std::unexpected(read.error());
    }
    return session;
}

// Empty when there is no usable configuration folder. Asking for the path also creates the folder,
// through sessionPath.
std::string SessionStore::sessionFile() const {
    const auto path = sessionPath();
    return path ? platform::PathText(*path) : std::string();
}

std::string SealedPayload(std::string_view portalUrl, std::string_view token) {
    // Four bytes of the URL's length (big-endian), the URL, then the token.
    const std::string base = TrimmedBase(portalUrl);
    std::string payload;
    payload.reserve(4 + base.size() + token.size());
    const auto length = static_cast<std::uint32_t>(base.size());
    for (int shift = 24; shift >= 0; shift -= 8) payload += static_cast<char>((length >> shift) & 0xFF);
    payload += base;
    payload += token;
    return payload;
}

Result<PayloadParts> ReadSealedPayload(std::string_view payload) {
    if (payload.size() < 4) return Fail(ErrorKind::Storage, "the saved token is damaged");
    std::uint32_t length = 0;
    // The cast to unsigned char keeps a byte of 0x80 or above from being sign-extended and setting
    // the higher bits of the length.
    for (int i = 0; i < 4; ++i) length = (length << 8) | static_cast<unsigned char>(payload[i]);
    // The size is at least 4 here, so the subtraction cannot wrap. A length equal to what remains
    // is accepted and gives an empty token.
    if (length > payload.size() - 4) return Fail(ErrorKind::Storage, "the saved token is damaged");
    return PayloadParts{std::string(payload.substr(4, length)), std::string(payload.substr(4 + length))};
}

Result<std::string> SealSessionToken(TokenSealer& sealer, std::string_view portalUrl, std::string_view token) {
    std::string payload = SealedPayload(portalUrl, token);
    auto sealed = sealer.Seal(payload);
    // Done before the result is checked, so the plain payload is wiped on failure too.
    WipeString(payload);
    if (!sealed) return std::unexpected(sealed.error());
    return std::string(kSealedTokenMark) + *sealed;
}

Result<std::string> OpenSessionToken(TokenSealer& sealer, std::string_view stored, std::string_view portalUrl) {
    // Nothing ties such a token to a portal, so none is compared here; LoadSession reports the
    // case through `currentForm`, and SessionFlow decides whether the token may be sent.
    if (!stored.starts_with(kSealedTokenMark)) {
        // A plain token, or one sealed by an earlier version that bound no portal to it.
        if (auto token = sealer.Unseal(stored)) return token;
        return std::string(stored);
    }
    auto payload = sealer.Unseal(stored.substr(kSealedTokenMark.size()));
    if (!payload) {
        const Error& error = payload.error();
        if (error.storageWaits()) {
            // The sealer's error kind is passed on so that SessionFlow::Restore can still tell
            // storage that has to be waited for from a session that cannot be opened.
            return Fail(error.kind, "the saved session cannot be opened now: " + error.message);
        }
        return Fail(ErrorKind::Storage, "the saved session cannot be opened: " + error.message);
    }
    auto parts = ReadSealedPayload(*payload);
    WipeString(*payload);
    if (!parts) return std::unexpected(parts.error());
    // Both sides are trimmed, SealedPayload having done so when sealing, so a trailing "/" makes
    // no difference. Upper and lower case do.
    if (parts->portalUrl != TrimmedBase(portalUrl)) {
        WipeString(parts->token);
        return Fail(ErrorKind::Storage, "the saved session belongs to another portal");
    }
    return std::move(parts->token);
}

Result<void> SessionStore::SaveSession(std::string_view portalUrl, std::string_view token, std::int64_t userId,
                                       std::string_view userName, std::int64_t deviceId, std::string_view email) {
    const auto path = sessionPath();
    // The path is settled before the sealer is asked, so nothing is sealed without a place to put
    // it.
    if (!path) return Fail(ErrorKind::Storage, "the session is not saved: " + path.error().message);
    auto sealed = SealSessionToken(m_sealer, portalUrl, token);
    if (!sealed) return std::unexpected(sealed.error());
    Session session{std::move(*sealed), userId, std::string(userName), deviceId, std::string(email)};
    // Reached only with a sealed token; if sealing fails, an earlier session file stays untouched.
    return platform::ReplaceFileContents(*path, EncodeSession(session));
}

// `currentForm` may be null. It is written only once the file has been decoded, so after an
// earlier failure it keeps the caller's value; it is already set if opening the token then fails.
Result<Session> SessionStore::LoadSession(std::string_view portalUrl, bool* currentForm) {
    const auto found = sessionPath();
    if (!found) return std::unexpected(found.error());
    const fs::path& file = *found;
    const std::string path = platform::PathText(file);
    std::ifstream in(file, std::ios::binary);
    if (!in) return Fail(ErrorKind::Storage, "open " + path + ": " + std::strerror(errno));
    std::ostringstream content;
    content << in.rdbuf();
    if (in.bad()) return Fail(ErrorKind::Storage, "read " + path + ": " + std::strerror(errno));
    auto session = DecodeSession(content.str());
    if (!session) return session;
    // Must come before the token is replaced below, since the opened token no longer carries the
    // mark.
    if (currentForm != nullptr) *currentForm = session->Token.starts_with(kSealedTokenMark);
    auto token = OpenSessionToken(m_sealer, session->Token, portalUrl);
    if (!token) return std::unexpected(token.error());
    session->Token = std::move(*token);
    return session;
}

void SessionStore::ClearSession() {
    const auto path = sessionPath();
    if (!path) return;
    std::error_code ignored;
    // A file that is already gone is no error, so clearing twice does no harm.
    fs::remove(*path, ignored);
}

}  // namespace orvane
