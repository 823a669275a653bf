#pragma once

// Error and Result: how every operation that can fail reports it. Values: any thread.

#include <chrono>
#include <expected>
#include <new>
#include <string>
#include <string_view>
#include <utility>

namespace orvane {

// What kind of failure an error is. Set once, where a transport code, an HTTP status, a decoder
// failure or a system call is turned into an Error; callers decide on the kind, never on the
// message's wording.
enum class ErrorKind {
    Invalid,      // the request could not be made as asked: a bad URL or argument, or refused by our own rules
    Refused,      // the portal answered and turned the request down
    Unreachable,  // offline, no route, the name did not resolve, or the connection was refused or reset
    Timeout,      // the time limit ran out
    Tls,          // the secure connection could not be set up or its peer not verified
    HttpStatus,   // the portal answered with a status that is not a success
    Busy,         // the portal answered that it is under strain now (429 or 503); asked again later
    BadReply,     // a reply (or the session file) could not be read: not JSON, the wrong types, too large
    Storage,      // the session file or the secure storage of the token
    Locked,       // the secure storage is locked or does not answer now; the same call may succeed later
    NoService,    // no secure storage service on this computer (or no session bus) now; as Locked, may change
    Cancelled,    // stopped from our side
};

// A short name of a kind, for tests and diagnostics ("timeout").
std::string_view KindName(ErrorKind kind);

// What went wrong: one message, and its kind.
struct Error {
    std::string message;
    ErrorKind kind = ErrorKind::Invalid;
    // With Busy: how long the portal asked to be left alone (its Retry-After); 0 when it did not say.
    std::chrono::seconds retryAfter{0};

    // The portal answered and turned the request down (as opposed to a request that could not
    // be completed at all).
    bool refused() const { return kind == ErrorKind::Refused; }
    // The secure storage cannot be used now but may be later: locked, or no service yet.
    bool storageWaits() const { return kind == ErrorKind::Locked || kind == ErrorKind::NoService; }
    // The portal could not be reached or did not answer in time.
    bool unreachable() const {
        return kind == ErrorKind::Unreachable || kind == ErrorKind::Timeout || kind == ErrorKind::Tls;
    }
};

template <typename T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> Fail(ErrorKind kind, std::string message) {
    return std::unexpected(Error{std::move(message), kind});
}

// Runs `work` (which returns a Result) and turns an allocation failure inside it into an error of
// `kind`, so that no std::bad_alloc leaves a module.
template <typename Work>
auto CatchOutOfMemory(ErrorKind kind, Work&& work) -> decltype(work()) {
    try {
        return work();
    } catch (const std::bad_alloc&) {
        return Fail(kind, "out of memory");
    }
}

inline std::string_view KindName(ErrorKind kind) {
    switch (kind) {
        case ErrorKind::Invalid:
            return "invalid";
        case ErrorKind::Refused:
            return "refused";
        case ErrorKind::Unreachable:
            return "unreachable";
        case ErrorKind::Timeout:
            return "timeout";
        case ErrorKind::Tls:
            return "tls";
        case ErrorKind::HttpStatus:
            return "http-status";
        case ErrorKind::Busy:
            return "busy";
        case ErrorKind::BadReply:
            return "bad-reply";
        case ErrorKind::Storage:
            return "storage";
        case ErrorKind::Locked:
            return "locked";
        case ErrorKind::NoService:
            return "no-service";
        case ErrorKind::Cancelled:
            return "cancelled";
    }
    return "unknown";
}

}  // namespace orvane
