// The wire over WinHTTP: one session handle per transport, whose pool keeps connections open
// between requests; the proxy that the user's Windows settings name, as ProxyPolicy chooses it
// (winhttp_proxy.h); the Windows certificate store. Each request runs asynchronously
// (winhttp_request.h), so that a stop or the deadline ends it at once.

#include <windows.h>
// After windows.h:
#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <map>
#include <optional>

#include "base/version.h"
#include "net/proxy_policy.h"
#include "net/transport.h"
#include "net/winhttp_proxy.h"
#include "net/winhttp_request.h"
#include "platform/error_text.h"
#include "platform/utf16.h"

namespace orvane {
namespace {

using platform::ToUtf16;
using platform::ToUtf8;
using winhttp::AsyncRequest;
using winhttp::Awaited;
using winhttp::Clock;
using winhttp::InternetHandle;

constexpr DWORD kReadChunk = 64 * 1024;
// WSAETIMEDOUT, which Wine's WinHTTP passes on from the socket.
constexpr DWORD kSocketTimedOut = 10060;
// WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3, which MinGW's headers may not name yet.
constexpr DWORD kTls13 = 0x00002000;

// WinHTTP's text for one of its error codes (or the system's).
std::string errorText(DWORD code) {
    return platform::ErrorText(code, L"winhttp.dll", "WinHTTP error");
}

ErrorKind kindOf(DWORD code) {
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
            return ErrorKind::Timeout;
        case ERROR_WINHTTP_OPERATION_CANCELLED:
            return ErrorKind::Cancelled;
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REV_FAILED:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return ErrorKind::Tls;
        case ERROR_WINHTTP_INVALID_SERVER_RESPONSE:
        case ERROR_WINHTTP_HEADER_SIZE_OVERFLOW:
        case ERROR_WINHTTP_RESPONSE_DRAIN_OVERFLOW:
        case ERROR_WINHTTP_HEADER_COUNT_EXCEEDED:
            return ErrorKind::BadReply;
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
        case ERROR_NOT_ENOUGH_MEMORY:
        case ERROR_INVALID_PARAMETER:
            return ErrorKind::Invalid;
        default:
            // Names that do not resolve, refused or reset connections, and replies cut short.
            return ErrorKind::Unreachable;
    }
}

// A header of the reply as text; empty when it is absent.
std::wstring queryHeader(HINTERNET request, DWORD info, const wchar_t* name = WINHTTP_HEADER_NAME_BY_INDEX) {
    DWORD size = 0;
    WinHttpQueryHeaders(request, info, name, WINHTTP_NO_OUTPUT_BUFFER, &size, WINHTTP_NO_HEADER_INDEX);
    if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
    std::wstring value(size / sizeof(wchar_t), L'\0');
    if (!WinHttpQueryHeaders(request, info, name, value.data(), &size, WINHTTP_NO_HEADER_INDEX)) return {};
    value.resize(size / sizeof(wchar_t));
    return value;
}

// A Location made absolute against the URL it came from.
std::string resolve(const std::wstring& base, const std::wstring& location) {
    std::wstring combined(2048 + base.size() + location.size(), L'\0');
    DWORD size = static_cast<DWORD>(combined.size());
    if (FAILED(UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, URL_DONT_SIMPLIFY))) {
        return ToUtf8(location);
    }
    combined.resize(size);
    return ToUtf8(combined);
}

// The path and query of a URL, as a request line names them.
Result<std::wstring> pathOf(const std::string& url) {
    const std::wstring wide = ToUtf16(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwUrlPathLength = static_cast<DWORD>(-1);
    parts.dwExtraInfoLength = static_cast<DWORD>(-1);
    if (!WinHttpCrackUrl(wide.c_str(), static_cast<DWORD>(wide.size()), 0, &parts)) {
        return Fail(ErrorKind::Invalid, "parse \"" + url + "\": " + errorText(GetLastError()));
    }
    std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
    path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    if (path.empty()) path = L"/";
    return path;
}

class WinHttpTransport final : public Transport {
public:
    Result<WireReply> Exchange(const WireRequest& request) override {
        if (!request.caFile.empty()) {
            return Fail(ErrorKind::Invalid,
                        "a certificate bundle file is not read on Windows: add the authority to the Windows "
                        "certificate store");
        }
        if (request.stop.stop_requested()) return RequestCancelled();
        const auto started = Clock::now();
        const winhttp::StopEvent stopped(request.stop);
        const Attempt attempt{request, started, started + request.timeLeft, stopped.get()};
        // Whether WinHTTP may take a connection kept open from an earlier exchange of this transport.
        const bool mayReuse = m_session && !m_broken && started - m_lastUsed <= m_idleLimit.value() && m_completed > 0;
        for (int tries = 0;; ++tries) {
            auto outcome = exchangeOnce(attempt);
            if (outcome.result) {
                ++m_completed;
                return std::move(outcome.result);
            }
            // A kept connection that the server closed just as it was reused fails before any reply:
            // a GET is sent once more, on a new connection. A request with a body never is, since
            // the server may have acted on it.
            const ErrorKind kind = outcome.result.error().kind;
            const bool connectionLost = kind == ErrorKind::Unreachable || kind == ErrorKind::BadReply;
            if (tries > 0 || !mayReuse || request.method != "GET" || request.body != nullptr || !outcome.beforeReply ||
                !connectionLost || request.stop.stop_requested() || Clock::now() >= attempt.deadline) {
                return std::move(outcome.result);
            }
        }
    }

private:
    // One try of an exchange: the request, when it started, when it must end, and the event that
    // a stop sets.
    struct Attempt {
        const WireRequest& request;
        Clock::time_point started;
        Clock::time_point deadline;
        HANDLE stopped;
    };

    struct Outcome {
        Result<WireReply> result;
        bool beforeReply = false;  // failed before the reply's status line came
    };

    Outcome exchangeOnce(const Attempt& attempt) {
        AsyncRequest call;
        if (auto opened = openRequest(call, attempt); !opened) return Outcome{std::unexpected(opened.error()), true};
        if (auto sent = send(call, attempt); !sent) return Outcome{std::unexpected(sent.error()), true};
        auto reply = readHead(call, attempt);
        if (!reply) return Outcome{std::unexpected(reply.error()), true};
        if (reply->stoppedAtStatus) return Outcome{std::move(reply)};
        if (auto read = readBody(call, attempt, *reply); !read) return Outcome{std::unexpected(read.error())};
        return Outcome{std::move(reply)};
    }

    // The session, open and fresh: a connection idle for longer than its server keeps one is not
    // used again, nor one whose exchange failed.
    Result<void> readySession(Clock::time_point started) {
        if (m_session && (m_broken || started - m_lastUsed > m_idleLimit.value())) reset();
        if (m_session) return {};
        return open();
    }

    Result<void> open() {
        m_session.reset(WinHttpOpen(ToUtf16(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                    WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
        if (!m_session) return Fail(kindOf(GetLastError()), errorText(GetLastError()));
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(m_session.get(), WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        // TLS 1.2 at least: TLS 1.3 too where this WinHTTP has it (older ones refuse the whole
        // setting when it names 1.3). Without the setting the system's defaults might allow less.
        DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | kTls13;
        if (!WinHttpSetOption(m_session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
            protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
            if (!WinHttpSetOption(m_session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
                const DWORD code = GetLastError();
                m_session.reset();
                return Fail(ErrorKind::Tls, "TLS 1.2 cannot be required: " + errorText(code));
            }
        }
        m_proxySystem.useSession(m_session.get());
        m_lastUsed = Clock::now();
        return {};
    }

    // Closes the session, its connections, and forgets the proxies it found: an exchange that
    // failed leaves the session broken, so the proxy is worked out again after every failure.
    void reset() {
        m_broken = false;
        m_proxies.forget();
        m_proxySystem.useSession(nullptr);
        m_connects.clear();
        m_session.reset();
    }

    // The session's connection handle for the request's origin, made on first use.
    Result<HINTERNET> connectionFor(const Attempt& attempt) {
        const UrlParts& target = attempt.request.target;
        const std::string origin = target.host + ":" + target.port;
        auto connect = m_connects.find(origin);
        if (connect == m_connects.end()) {
            const int port = std::stoi(target.port);
            InternetHandle handle(
                WinHttpConnect(m_session.get(), ToUtf16(target.host).c_str(), static_cast<INTERNET_PORT>(port), 0));
            if (!handle) return failure(GetLastError(), attempt);
            connect = m_connects.emplace(origin, std::move(handle)).first;
        }
        return connect->second.get();
    }

    // Opens the request on its connection, with its limits, features and proxy.
    Result<void> openRequest(AsyncRequest& call, const Attempt& attempt) {
        const WireRequest& request = attempt.request;
        if (auto ready = readySession(attempt.started); !ready) return ready;
        auto connection = connectionFor(attempt);
        if (!connection) return std::unexpected(connection.error());
        auto path = pathOf(request.url);
        if (!path) return std::unexpected(path.error());
        const DWORD flags = (request.target.scheme == "https" ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        HINTERNET h = WinHttpOpenRequest(*connection, ToUtf16(request.method).c_str(), path->c_str(), nullptr,
                                         WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (h == nullptr || !call.attach(h)) return failure(GetLastError(), attempt);

        // WinHTTP's own limits end its blocking steps at the deadline too.
        const int limit = static_cast<int>(std::min<long long>(request.timeLeft.count(), INT_MAX));
        WinHttpSetTimeouts(h, limit, limit, limit, limit);
        DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
        WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
        winhttp::UseRoute(h, m_proxies.routeFor(request.url, request.target, attempt.deadline));
        return {};
    }

    // Sends the request's headers and body, and waits for the head of the reply.
    Result<void> send(AsyncRequest& call, const Attempt& attempt) {
        const WireRequest& request = attempt.request;
        winhttp::Pending& pending = call.pending();
        for (const auto& header : request.headers) pending.headers += ToUtf16(header) + L"\r\n";
        if (request.body != nullptr) pending.body = *request.body;
        const auto bodySize = static_cast<DWORD>(pending.body.size());
        if (!WinHttpSendRequest(
                call.get(), pending.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : pending.headers.c_str(),
                static_cast<DWORD>(-1L), pending.body.empty() ? WINHTTP_NO_REQUEST_DATA : pending.body.data(), bodySize,
                bodySize, 0)) {
            return failure(GetLastError(), attempt);
        }
        if (auto sent = await(call, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, attempt); !sent) {
            return std::unexpected(sent.error());
        }
        if (!WinHttpReceiveResponse(call.get(), nullptr)) return failure(GetLastError(), attempt);
        if (auto head = await(call, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, attempt); !head) {
            return std::unexpected(head.error());
        }
        return {};
    }

    // The reply as its head says: status, status line, where a redirect leads; and how long the
    // server keeps an idle connection.
    Result<WireReply> readHead(AsyncRequest& call, const Attempt& attempt) {
        HINTERNET h = call.get();
        WireReply reply;
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        reply.status = static_cast<long>(status);
        std::wstring version = queryHeader(h, WINHTTP_QUERY_VERSION);
        if (version.empty()) version = L"HTTP/1.1";
        const std::wstring text = queryHeader(h, WINHTTP_QUERY_STATUS_TEXT);
        reply.statusLine = ToUtf8(version) + " " + std::to_string(status);
        if (!text.empty()) reply.statusLine.append(" ").append(ToUtf8(text));
        m_idleLimit.follow(KeepAliveTimeoutOf(ToUtf8(queryHeader(h, WINHTTP_QUERY_CUSTOM, L"Keep-Alive"))));
        reply.date = ToUtf8(queryHeader(h, WINHTTP_QUERY_CUSTOM, L"Date"));
        reply.retryAfter = ToUtf8(queryHeader(h, WINHTTP_QUERY_CUSTOM, L"Retry-After"));
        if (EndsAtStatusLine(attempt.request, reply.status)) {
            reply.stoppedAtStatus = true;  // the caller has no use for this body: do not wait for it
            m_broken = true;               // and the connection, with the body unread, carries no other
            m_lastUsed = Clock::now();
            return reply;
        }
        if (IsRedirectStatus(reply.status)) {
            const std::wstring location = queryHeader(h, WINHTTP_QUERY_LOCATION);
            if (!location.empty()) reply.location = resolve(ToUtf16(attempt.request.url), location);
        }
        return reply;
    }

    // Reads the body into `reply`, up to the request's cap.
    Result<void> readBody(AsyncRequest& call, const Attempt& attempt, WireReply& reply) {
        winhttp::Pending& pending = call.pending();
        CappedBody body(attempt.request);
        pending.buffer.assign(kReadChunk, '\0');
        for (;;) {
            if (!WinHttpReadData(call.get(), pending.buffer.data(), kReadChunk, nullptr)) {
                return failure(GetLastError(), attempt);
            }
            auto read = await(call, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, attempt);
            if (!read) return std::unexpected(read.error());
            if (*read == 0) break;
            if (!body.take(std::string_view(pending.buffer.data(), *read))) {
                // The rest is left unread, so this connection cannot carry another request.
                m_broken = true;
                if (body.overCap()) return ReplyTooLarge(attempt.request.maxBody);
                break;
            }
        }
        reply.body = std::move(body.text());
        reply.capped = body.capped();
        m_lastUsed = Clock::now();
        return {};
    }

    // Waits for the completion of the step that the last call on `call` started; the bytes it
    // read, for a read.
    Result<DWORD> await(AsyncRequest& call, DWORD expected, const Attempt& attempt) {
        const Awaited awaited = call.await(expected, attempt.stopped, attempt.deadline);
        switch (awaited.end) {
            case Awaited::End::Done:
                return awaited.value;
            case Awaited::End::Stopped:
                m_broken = true;
                return RequestCancelled();
            case Awaited::End::TimedOut:
                return timedOut(attempt.started);
            case Awaited::End::Failed:
                return failure(awaited.value, attempt);
            case Awaited::End::OutOfTurn:
                break;
        }
        m_broken = true;
        return Fail(ErrorKind::BadReply, "WinHTTP reported step " + std::to_string(awaited.value) + " out of turn");
    }

    std::unexpected<Error> failure(DWORD code, const Attempt& attempt) {
        // A stop request closes the handle: whatever the call then reports, it was cancelled.
        if (attempt.request.stop.stop_requested()) return RequestCancelled();
        if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut) return timedOut(attempt.started);
        m_broken = true;  // a failed connection is not used again
        return Fail(kindOf(code), errorText(code));
    }

    std::unexpected<Error> timedOut(Clock::time_point started) {
        m_broken = true;
        return TimedOutAfter(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started));
    }

    InternetHandle m_session;
    std::map<std::string, InternetHandle> m_connects;
    winhttp::SystemProxies m_proxySystem;
    ProxyPolicy m_proxies{m_proxySystem};
    Clock::time_point m_lastUsed;
    IdleLimit m_idleLimit;
    bool m_broken = false;  // the last exchange failed: its connection is not used again
    long m_completed = 0;   // exchanges completed on this transport
};

}  // namespace

std::unique_ptr<Transport> MakeTransport() {
    return std::make_unique<WinHttpTransport>();
}

}  // namespace orvane
