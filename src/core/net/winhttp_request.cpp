/*
 * Runs a WinHTTP request step by step, turning its callbacks into waits that a stop or a deadline
 * can end. attach gives the callback its own share of the Pending state; after starting a step,
 * the driving thread calls await, which sleeps until onStatus records a completion and sets the
 * event. The mutex guards the recorded status and its values between the two threads.
 */
#include "net/winhttp_request.h"

#include <algorithm>

namespace orvane::winhttp {
namespace {

void CALLBACK onStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
    auto* share = reinterpret_cast<std::shared_ptr<Pending>*>(context);
    if (share == nullptr) return;
    // The closing notice is the last one for a handle, so the callback's share can be freed here
    // and nowhere earlier.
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
    // Set after the lock is released, so that the woken thread does not run straight into a held
    // mutex.
    SetEvent(pending.done);
}

}  // namespace

// The event must exist before the stop callback, which runs at once if a stop was already
// requested. It is a manual-reset event, so after a stop later waits end too.
StopEvent::StopEvent(const std::stop_token& stop)
    : m_event(CreateEventW(nullptr, TRUE, FALSE, nullptr)), m_onStop(stop, SetOnStop{m_event.get()}) {}

AsyncRequest::AsyncRequest() : m_pending(std::make_shared<Pending>()) {}

AsyncRequest::~AsyncRequest() {
    if (m_handle != nullptr) WinHttpCloseHandle(m_handle);
}

bool AsyncRequest::attach(HINTERNET handle) {
    // Kept first, so that the destructor closes the handle even when attaching fails.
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

Awaited AsyncRequest::await(DWORD expected, HANDLE stopped, Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return {Awaited::End::TimedOut};
    const HANDLE handles[] = {m_pending->done, stopped};
    // If both handles are set, the lower index is reported, so a completion wins over a stop. The
    // cap stays one below INFINITE, which would wait without end.
    switch (WaitForMultipleObjects(2, handles, FALSE, static_cast<DWORD>(std::min<long long>(left, INFINITE - 1)))) {
        case WAIT_OBJECT_0:
            break;
        case WAIT_OBJECT_0 + 1:
            return {Awaited::End::Stopped};
        default:
            return {Awaited::End::TimedOut};
    }
    std::scoped_lock lock(m_pending->mutex);
    if (m_pending->status == WINHTTP_CALLBACK_STATUS_REQUEST_ERROR) return {Awaited::End::Failed, m_pending->error};
    // The value then names the step that came instead, so a caller does not take its data for the
    // expected one.
    if (m_pending->status != expected) return {Awaited::End::OutOfTurn, m_pending->status};
    return {Awaited::End::Done, m_pending->bytes};
}

}  // namespace orvane::winhttp
