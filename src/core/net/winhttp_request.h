#pragma once

// One WinHTTP request in asynchronous mode and the waiting for its steps: WinHTTP reports each
// completion on a thread of its own, while the thread that drives the request waits for the next
// one, a stop, or its deadline. Windows only; one thread drives a request.

#include <windows.h>
// After windows.h:
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <mutex>
#include <stop_token>
#include <string>

namespace orvane::winhttp {

using Clock = std::chrono::steady_clock;

// A session or connection handle, closed with the object.
struct HandleCloser {
    void operator()(void* handle) const { WinHttpCloseHandle(handle); }
};
using InternetHandle = std::unique_ptr<void, HandleCloser>;

// An event that is set when a stop is requested, so that a wait can end at it.
class StopEvent {
public:
    explicit StopEvent(const std::stop_token& stop);
    StopEvent(const StopEvent&) = delete;
    StopEvent& operator=(const StopEvent&) = delete;
    ~StopEvent() = default;

    HANDLE get() const { return m_event.get(); }

private:
    struct Closer {
        void operator()(void* event) const { CloseHandle(event); }
    };
    struct SetOnStop {
        HANDLE event;
        void operator()() const { SetEvent(event); }
    };
    std::unique_ptr<void, Closer> m_event;
    std::stop_callback<SetOnStop> m_onStop;
};

// What one request shares with WinHTTP's callback. The buffers handed to WinHTTP live here, so
// that a request given up at a stop or at the deadline can finish in the background without
// touching freed memory; the callback holds its share until WinHTTP closes the handle.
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

// How waiting for one step of a request ended.
struct Awaited {
    enum class End { Done, Stopped, TimedOut, Failed, OutOfTurn };
    End end = End::Done;
    // Failed: WinHTTP's error code; OutOfTurn: the step that was reported instead; Done after a
    // read: the bytes read.
    DWORD value = 0;
};

// An open request handle with its callback; closing it (at the latest with the object) lets
// WinHTTP finish on its own.
class AsyncRequest {
public:
    AsyncRequest();
    AsyncRequest(const AsyncRequest&) = delete;
    AsyncRequest& operator=(const AsyncRequest&) = delete;
    ~AsyncRequest();

    // Takes over `handle` and hands the callback its share of the pending state.
    bool attach(HINTERNET handle);
    HINTERNET get() const { return m_handle; }
    // The buffers of the request, which WinHTTP reads and fills.
    Pending& pending() { return *m_pending; }

    // Waits until the step that the last call started completes as `expected`, fails, or
    // reports another step; or until a stop (`stopped` is set) or the deadline.
    Awaited await(DWORD expected, HANDLE stopped, Clock::time_point deadline);

private:
    HINTERNET m_handle = nullptr;
    std::shared_ptr<Pending> m_pending;
};

}  // namespace orvane::winhttp
