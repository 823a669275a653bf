#pragma once

// One running client per user and Windows session, in Windows' own terms. Windows only
// (instance_pipe_windows.cpp).
//
// A mutex in the session's Local\ namespace decides which start runs; a named pipe carries a later
// start's request to show the window. Both names carry the user's SID and the pipe's also the
// session's ID, so another user, or the same user in another session, has names of their own. The
// pipe is created first-instance-only, for the user alone, rejecting remote clients, and a later
// start talks to it only when its owner is that same user, at identification level.
// Each object: the thread that made it.

#include <chrono>
#include <memory>
#include <string>

#include "base/error.h"

namespace orvane::platform {

struct InstanceNames {
    std::wstring mutex;  // Local\<id>.<SID>
    std::wstring pipe;   // \\.\pipe\<id>.<SID>.<session>
};

// The names for `id` ("example.pellicor.Orvane") of this process's user and session.
Result<InstanceNames> InstanceNamesFor(const std::wstring& id);

// The mutex, held until this object ends (or the process does, crashed or not).
class InstanceMutex {
public:
    InstanceMutex(const InstanceMutex&) = delete;
    InstanceMutex& operator=(const InstanceMutex&) = delete;
    ~InstanceMutex();

    // The mutex for this process, or null when another process of this user and session holds
    // it. Fails when it can be neither made nor opened (a name taken by another user, say).
    static Result<std::unique_ptr<InstanceMutex>> Claim(const std::wstring& name);

private:
    explicit InstanceMutex(void* handle) : m_handle(handle) {}
    void* m_handle;
};

// The running client's end of the pipe: one connection at a time, each a short request.
class InstancePipeServer {
public:
    InstancePipeServer(const InstancePipeServer&) = delete;
    InstancePipeServer& operator=(const InstancePipeServer&) = delete;
    ~InstancePipeServer();

    // Fails when a pipe of that name already exists (made by anybody) or cannot be made.
    static Result<std::unique_ptr<InstancePipeServer>> Listen(const std::wstring& name);

    // An event handle that is signalled when the pipe has something to handle: wait on it (a
    // QWinEventNotifier, say) and call takeRequest() each time.
    void* event() const { return m_event; }

    // Moves the pipe on: accepts a connection, reads, and after a whole request waits for the next
    // client. True when a request to show the window has come in whole.
    bool takeRequest();

private:
    InstancePipeServer(void* pipe, void* event);
    void waitForClient();
    void readMore();
    bool endConnection();

    void* m_pipe;
    void* m_event;
    struct Pending;
    std::unique_ptr<Pending> m_pending;
};

// Asks the client that runs for this user and session to show its window, through the pipe
// `name`. Fails when nobody listens in time, or when the pipe belongs to another user.
Result<void> RequestActivation(const std::wstring& name, std::chrono::milliseconds limit);

}  // namespace orvane::platform
