// The wire over WinHTTP: one session handle per transport, whose pool keeps connections open
// between requests; the proxy that the user's Windows settings name (WPAD or a PAC file
// included); the Windows certificate store.

#include <windows.h>
// After windows.h:
#include <shlwapi.h>
#include <winhttp.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>

#include "base/version.h"
#include "net/transport.h"
#include "net/url.h"
#include "platform/error_text.h"
#include "platform/utf16.h"

namespace orvane {
namespace {

using Clock = std::chrono::steady_clock;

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

struct HandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

// What one request shares with WinHTTP's callback, which runs on WinHTTP's own threads. The
// buffers handed to WinHTTP live here, so that a request given up at a stop or at the deadline
// can finish in the background without touching freed memory; the callback holds its share until
// WinHTTP closes the handle.
struct Pending {
    Pending() : done(CreateEventW(nullptr, FALSE, FALSE, nullptr)) {}
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;
    ~Pending() { CloseHandle(done); }

    HANDLE done;  // set at each completion
    std::mutex mutex;
    DWORD status = 0;  // the completion's WINHTTP_CALLBACK_STATUS_...
    DWORD error = 0;   // with WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
    DWORD bytes = 0;   // with WINHTTP_CALLBACK_STATUS_READ_COMPLETE
    std::wstring headers;
    std::string body;
    std::string buffer;
};

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    auto* share = reinterpret_cast<std::shared_ptr<Pending>*>(context);
    if (share == nullptr) return;
    if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) {
        delete share;
        return;
    }
    Pending& pending = **share;
    {
        std::scoped_lock lock(pending.mutex);
        pending.status = status;
        if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) {
            pending.error = static_cast<const WINHTTP_ASYNC_RESULT*>(information)->dwError;
        } else if (status == WINHTTP_CALLBACK_STATUS_READ_COMPLETE) {
            pending.bytes = length;
        }
    }
    SetEvent(pending.done);
}

// An open request handle with its callback; closing it (at the latest with the object) lets
// WinHTTP finish on its own.
class AsyncRequest {
public:
    AsyncRequest() : m_pending(std::make_shared<Pending>()) {}
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;
    ~AsyncRequest() {
        if (m_handle != nullptr) WinHttpCloseHandle(m_handle);
    }

    // Takes over `handle` and hands the callback its share of the pending state.
    bool attach(HINTERNET handle) {
        m_handle = handle;
        auto* share = new std::shared_ptr<Pending>(m_pending);
        DWORD_PTR context = reinterpret_cast<DWORD_PTR>(share);
        if (!WinHttpSetOption(handle, WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
            WinHttpSetStatusCallback(handle, onStatus,
                                     WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                     0) == WINHTTP_INVALID_STATUS_CALLBACK) {
            delete share;
            return false;
        }
        return true;
    }
    HINTERNET get() const { return m_handle; }
    Pending& pending() { return *m_pending; }

private:
    HINTERNET m_handle = nullptr;
    std::shared_ptr<Pending> m_pending;
};

enum class Waited { Completed, Stopped, TimedOut };

// Waits for the next completion of `request`, a stop, or the deadline.
Waited waitFor(AsyncRequest& request, HANDLE stopped, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return Waited::TimedOut;
    const HANDLE handles[] = {request.pending().done, stopped};
    switch (WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::min<long long>(left, INFINITE - 1)))) {
        case WAIT_OBJECT_0:
            return Waited::Completed;
        case WAIT_OBJECT_0 + 1:
            return Waited::Stopped;
        default:
            return Waited::TimedOut;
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

// Frees the strings that WinHTTP hands over in a proxy configuration.
void freeText(wchar_t* text) {
    if (text != nullptr) GlobalFree(text);
}

struct EventCloser {
    void operator()(void* event) const { CloseHandle(event); }
};
using Event = std::unique_ptr<void, EventCloser>;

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
        const auto deadline = started + request.timeLeft;
        Event stopped(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        std::stop_callback onStop(request.stop, [event = stopped.get()] { SetEvent(event); });
        // Whether WinHTTP may take a connection kept open from an earlier exchange of this transport.
        const bool mayReuse = m_session && !m_broken && started - m_lastUsed <= m_idleLimit.value() && m_completed > 0;
        for (int attempt = 0;; ++attempt) {
            auto outcome = exchangeOnce(request, started, deadline, stopped.get());
            if (outcome.result) {
                ++m_completed;
                return std::move(outcome.result);
            }
            // A kept connection that the server closed just as it was reused fails before any reply:
            // a GET is sent once more, on a new connection. A request with a body never is, since
            // the server may have acted on it.
            const ErrorKind kind = outcome.result.error().kind;
            const bool connectionLost = kind == ErrorKind::Unreachable || kind == ErrorKind::BadReply;
            if (attempt > 0 || !mayReuse || request.method != "GET" || request.body != nullptr ||
                !outcome.beforeReply || !connectionLost || request.stop.stop_requested() || Clock::now() >= deadline) {
                return std::move(outcome.result);
            }
        }
    }

private:
    struct Outcome {
        Result<WireReply> result;
        bool beforeReply = false;  // failed before the reply's status line came
    };

    Outcome exchangeOnce(const WireRequest& request, Clock::time_point started, Clock::time_point deadline,
                         HANDLE stopped) {
        const auto failed = [&](DWORD code) { return Outcome{failure(code, request, started), true}; };
        // A connection idle for longer than its server keeps one is not used again.
        if (m_session && (m_broken || started - m_lastUsed > m_idleLimit.value())) reset();
        if (!m_session) {
            if (auto opened = open(); !opened) return Outcome{std::unexpected(opened.error()), true};
        }
        const std::string origin = request.target.host + ":" + request.target.port;
        auto connect = m_connects.find(origin);
        if (connect == m_connects.end()) {
            const int port = std::stoi(request.target.port);
            InternetHandle handle(WinHttpConnect(m_session.get(), platform::ToUtf16(request.target.host).c_str(),
                                                 static_cast<INTERNET_PORT>(port), 0));
            if (!handle) return failed(GetLastError());
            connect = m_connects.emplace(origin, std::move(handle)).first;
        }

        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        const std::wstring url = platform::ToUtf16(request.url);
        if (!WinHttpCrackUrl(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts)) {
            return Outcome{Fail(ErrorKind::Invalid, "parse \"" + request.url + "\": " + errorText(GetLastError())),
                           true};
        }
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (path.empty()) path = L"/";

        const DWORD flags = (request.target.scheme == "https" ? WINHTTP_FLAG_SECURE : 0) | WINHTTP_FLAG_ESCAPE_DISABLE |
                            WINHTTP_FLAG_ESCAPE_DISABLE_QUERY;
        AsyncRequest call;
        HINTERNET h = WinHttpOpenRequest(connect->second.get(), platform::ToUtf16(request.method).c_str(), path.c_str(),
                                         nullptr, WINHTTP_NO_REFERER, WINHTTP_DEFAULT_ACCEPT_TYPES, flags);
        if (h == nullptr || !call.attach(h)) return failed(GetLastError());

        // WinHTTP's own limits end its blocking steps at the deadline too.
        const int limit = static_cast<int>(std::min<long long>(request.timeLeft.count(), INT_MAX));
        WinHttpSetTimeouts(h, limit, limit, limit, limit);
        DWORD disabled = WINHTTP_DISABLE_COOKIES | WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_AUTHENTICATION;
        WinHttpSetOption(h, WINHTTP_OPTION_DISABLE_FEATURE, &disabled, sizeof disabled);
        applyProxy(h, request, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));

        Pending& pending = call.pending();
        for (const auto& header : request.headers) pending.headers += platform::ToUtf16(header) + L"\r\n";
        if (request.body != nullptr) pending.body = *request.body;
        const auto bodySize = static_cast<DWORD>(pending.body.size());
        if (!WinHttpSendRequest(h, pending.headers.empty() ? WINHTTP_NO_ADDITIONAL_HEADERS : pending.headers.c_str(),
                                static_cast<DWORD>(-1L),
                                pending.body.empty() ? WINHTTP_NO_REQUEST_DATA : pending.body.data(), bodySize,
                                bodySize, 0)) {
            return failed(GetLastError());
        }
        if (auto sent = await(call, WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE, request, started, deadline, stopped);
            !sent) {
            return Outcome{std::unexpected(sent.error()), true};
        }
        if (!WinHttpReceiveResponse(h, nullptr)) return failed(GetLastError());
        if (auto head = await(call, WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE, request, started, deadline, stopped);
            !head) {
            return Outcome{std::unexpected(head.error()), true};
        }

        WireReply reply;
        DWORD status = 0;
        DWORD size = sizeof status;
        WinHttpQueryHeaders(h, WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER, WINHTTP_HEADER_NAME_BY_INDEX,
                            &status, &size, WINHTTP_NO_HEADER_INDEX);
        reply.status = static_cast<long>(status);
        std::wstring version = queryHeader(h, WINHTTP_QUERY_VERSION);
        if (version.empty()) version = L"HTTP/1.1";
        const std::wstring text = queryHeader(h, WINHTTP_QUERY_STATUS_TEXT);
        reply.statusLine = platform::ToUtf8(version) + " " + std::to_string(status) +
                           (text.empty() ? "" : " " + platform::ToUtf8(text));
        m_idleLimit.follow(KeepAliveTimeoutOf(platform::ToUtf8(queryHeader(h, WINHTTP_QUERY_CUSTOM, L"Keep-Alive"))));
        if (EndsAtStatusLine(request, reply.status)) {
            reply.stoppedAtStatus = true;  // the caller has no use for this body: do not wait for it
            m_broken = true;               // and the connection, with the body unread, carries no other
            m_lastUsed = Clock::now();
            return Outcome{std::move(reply)};
        }
        if (IsRedirectStatus(reply.status)) {
            const std::wstring location = queryHeader(h, WINHTTP_QUERY_LOCATION);
            if (!location.empty()) reply.location = resolve(url, location);
        }

        CappedBody body(request);
        pending.buffer.assign(kReadChunk, '\0');
        for (;;) {
            if (!WinHttpReadData(h, pending.buffer.data(), kReadChunk, nullptr))
                return Outcome{failure(GetLastError(), request, started)};
            if (auto read = await(call, WINHTTP_CALLBACK_STATUS_READ_COMPLETE, request, started, deadline, stopped);
                !read) {
                return Outcome{std::unexpected(read.error())};
            }
            DWORD bytes = 0;
            {
                std::scoped_lock lock(pending.mutex);
                bytes = pending.bytes;
            }
            if (bytes == 0) break;
            if (!body.take(std::string_view(pending.buffer.data(), bytes))) {
                m_broken = true;  // the rest is left unread, so this connection cannot carry another request
                if (body.overCap()) return Outcome{ReplyTooLarge(request.maxBody)};
                break;
            }
        }
        reply.body = std::move(body.text());
        reply.capped = body.capped();
        m_lastUsed = Clock::now();
        return Outcome{std::move(reply)};
    }

    // Waits for the completion that the last call on `call` started.
    Result<void> await(AsyncRequest& call, DWORD expected, const WireRequest& request, Clock::time_point started,
                       Clock::time_point deadline, HANDLE stopped) {
        switch (waitFor(call, stopped, deadline)) {
            case Waited::Stopped:
                m_broken = true;
                return RequestCancelled();
            case Waited::TimedOut:
                return timedOut(started);
            case Waited::Completed:
                break;
        }
        Pending& pending = call.pending();
        DWORD status = 0;
        DWORD error = 0;
        {
            std::scoped_lock lock(pending.mutex);
            status = pending.status;
            error = pending.error;
        }
        if (status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return failure(error, request, started);
        if (status != expected) {
            m_broken = true;
            return Fail(ErrorKind::BadReply, "WinHTTP reported step " + std::to_string(status) + " out of turn");
        }
        return {};
    }

    Result<void> open() {
        m_session.reset(WinHttpOpen(platform::ToUtf16(kUserAgent).c_str(), WINHTTP_ACCESS_TYPE_NO_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, WINHTTP_FLAG_ASYNC));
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
        m_lastUsed = Clock::now();
        return {};
    }

    void reset() {
        m_broken = false;
        m_connects.clear();
        m_session.reset();
    }

    // Loopback is always reached directly. Anything else goes where the user's Windows settings
    // say: the proxy that automatic detection (WPAD) or the configuration script (PAC) names for
    // the URL, else the named proxy, else none. Worked out once per origin for the life of the
    // transport, within the time left of the request that first needs it.
    void applyProxy(HINTERNET request, const WireRequest& wire, std::chrono::milliseconds left) {
        if (IsLoopbackHost(wire.target.host)) {
            WINHTTP_PROXY_INFO direct{WINHTTP_ACCESS_TYPE_NO_PROXY, nullptr, nullptr};
            WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &direct, sizeof direct);
            return;
        }
        const std::string key = wire.target.scheme + "://" + wire.target.host + ":" + wire.target.port;
        auto known = m_proxies.find(key);
        if (known == m_proxies.end()) {
            // Discovery blocks; the session's limits bound it by the request's deadline.
            const int limit = static_cast<int>(std::clamp<long long>(left.count(), 1, INT_MAX));
            WinHttpSetTimeouts(m_session.get(), limit, limit, limit, limit);
            known = m_proxies.emplace(key, proxyFor(wire.url)).first;
        }
        const ProxyChoice& choice = known->second;
        WINHTTP_PROXY_INFO info{choice.accessType,
                                choice.proxy.empty() ? nullptr : const_cast<wchar_t*>(choice.proxy.c_str()),
                                choice.bypass.empty() ? nullptr : const_cast<wchar_t*>(choice.bypass.c_str())};
        WinHttpSetOption(request, WINHTTP_OPTION_PROXY, &info, sizeof info);
    }

    struct ProxyChoice {
        DWORD accessType = WINHTTP_ACCESS_TYPE_NO_PROXY;
        std::wstring proxy;
        std::wstring bypass;
    };

    ProxyChoice proxyFor(const std::string& url) {
        ProxyChoice choice;
        WINHTTP_CURRENT_USER_IE_PROXY_CONFIG settings{};
        if (!WinHttpGetIEProxyConfigForCurrentUser(&settings)) return choice;
        bool found = false;
        if (settings.fAutoDetect || settings.lpszAutoConfigUrl != nullptr) {
            WINHTTP_AUTOPROXY_OPTIONS automatic{};
            if (settings.lpszAutoConfigUrl != nullptr) {
                automatic.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
                automatic.lpszAutoConfigUrl = settings.lpszAutoConfigUrl;
            } else {
                automatic.dwFlags = WINHTTP_AUTOPROXY_AUTO_DETECT;
                automatic.dwAutoDetectFlags = WINHTTP_AUTO_DETECT_TYPE_DHCP | WINHTTP_AUTO_DETECT_TYPE_DNS_A;
            }
            automatic.fAutoLogonIfChallenged = TRUE;
            WINHTTP_PROXY_INFO info{};
            if (WinHttpGetProxyForUrl(m_session.get(), platform::ToUtf16(url).c_str(), &automatic, &info)) {
                choice.accessType = info.dwAccessType;
                if (info.lpszProxy != nullptr) choice.proxy = info.lpszProxy;
                if (info.lpszProxyBypass != nullptr) choice.bypass = info.lpszProxyBypass;
                freeText(info.lpszProxy);
                freeText(info.lpszProxyBypass);
                found = true;
            }
        }
        if (!found && settings.lpszProxy != nullptr) {
            choice.accessType = WINHTTP_ACCESS_TYPE_NAMED_PROXY;
            choice.proxy = settings.lpszProxy;
            if (settings.lpszProxyBypass != nullptr) choice.bypass = settings.lpszProxyBypass;
        }
        freeText(settings.lpszAutoConfigUrl);
        freeText(settings.lpszProxy);
        freeText(settings.lpszProxyBypass);
        return choice;
    }

    // A Location made absolute against the URL it came from.
    static std::string resolve(const std::wstring& base, const std::wstring& location) {
        std::wstring combined(2048 + base.size() + location.size(), L'\0');
        DWORD size = static_cast<DWORD>(combined.size());
        if (FAILED(UrlCombineW(base.c_str(), location.c_str(), combined.data(), &size, URL_DONT_SIMPLIFY))) {
            return platform::ToUtf8(location);
        }
        combined.resize(size);
        return platform::ToUtf8(combined);
    }

    Error failureError(DWORD code, const WireRequest& request, Clock::time_point started) {
        // A stop request closes the handle: whatever the call then reports, it was cancelled.
        if (request.stop.stop_requested()) return RequestCancelled().error();
        if (code == ERROR_WINHTTP_TIMEOUT || code == kSocketTimedOut) return timedOut(started).error();
        m_broken = true;  // a failed connection is not used again
        return Error{errorText(code), kindOf(code)};
    }

    std::unexpected<Error> failure(DWORD code, const WireRequest& request, Clock::time_point started) {
        return std::unexpected(failureError(code, request, started));
    }

    std::unexpected<Error> timedOut(Clock::time_point started) {
        m_broken = true;
        const auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - started);
        return TimedOutAfter(elapsed);
    }

    InternetHandle m_session;
    std::map<std::string, InternetHandle> m_connects;
    std::map<std::string, ProxyChoice> m_proxies;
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
