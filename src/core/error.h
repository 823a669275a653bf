#pragma once

#include <expected>
#include <string>
#include <utility>

namespace orvane {

// What went wrong, as one message. `refused` marks the case where the portal answered and
// turned the request down (as opposed to a request that could not be completed at all).
struct Error {
    std::string message;
    bool refused = false;

    static Error Refusal(std::string msg) { return Error{std::move(msg), true}; }
};

template <typename T>
using Result = std::expected<T, Error>;

// An operation with no value: success, or an Error.
using Status = std::expected<void, Error>;

inline std::unexpected<Error> Fail(std::string message) {
    return std::unexpected(Error{std::move(message)});
}

}  // namespace orvane
