#pragma once

// One running client per user and Windows session, in Windows' own terms. Windows only
// (instance_pipe_windows.cpp).
//
// A lock on a file in the user's own state folder decides which start runs: only the user (and the
// administrators) can write there, so no other user can take it first, as they could a name in the
// session's object namespace. The running client listens on a named pipe whose name ends in a random
// part made at each start, and writes that name into the lock file; a later start reads it from
// there. A name nobody can foresee is a name nobody can make first. The pipe is created
// first-instance-only, for the user alone, rejecting remote clients, and a later start talks to it
// only when its owner is that same user, at identification level.
// Each object: the thread that made it.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>

#include "base/error.h"

namespace orvane::platform {

struct InstanceNames {
    std::filesystem::path lock;  // <folder>\<id>.<session>.lock
    std::wstring pipe;           // \\.\pipe\<id>.<SID>.<session>.<random>, new for every call
};

// The names for `id` ("example.pellicor.Orvane") of this process's user and session, with the lock
// in `folder` (the user's state folder).
Result<InstanceNames> InstanceNamesFor(const std::wstring& id, const std::filesystem::path& folder);

// The claim on the lock file: a lock on a byte of it, which programs that only open or read the file
// do not disturb, held until this object ends (or the process does, crashed or not). The pipe's
// name published in the file goes when this object ends.
class InstanceLock {
public:
    InstanceLock(const InstanceLock&) = delete;
    InstanceLock& operator=(const InstanceLock&) = delete;
    ~InstanceLock();

    // The lock for this process (its folder made when missing), or null when another process of
    // this user holds it. Fails when it can be neither taken nor found held.
    static Result<std::unique_ptr<InstanceLock>> Claim(const std::filesystem::path& path);

    // Tells later starts the name of the pipe this client listens on. Fails while another program
    // has the file open without sharing writing.
    Result<void> publish(const std::wstring& pipe);

private:
    InstanceLock(void* handle, std::filesystem::path path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::filesystem::path m_path;
};

// The pipe's name that the client holding the lock at `path` published, waiting until `limit` for
// one that has only just started. Fails when none is published in time or what is there is no
// pipe's name.
Result<std::wstring> PublishedPipe(const std::filesystem::path& path, std::chrono::milliseconds limit);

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
