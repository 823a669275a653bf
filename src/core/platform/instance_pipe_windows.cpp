// The lock file and pipe of one user's client in one Windows session.

#include <windows.h>

// After windows.h:
#include <aclapi.h>
#include <ntsecapi.h>
#include <sddl.h>

#include <array>
#include <string>
#include <utility>

#include "platform/error_text.h"
#include "platform/instance_pipe.h"
#include "platform/platform.h"

namespace orvane::platform {
namespace {

constexpr std::string_view kRequest = "activate\n";
constexpr DWORD kMaxRequest = 64;
constexpr std::wstring_view kPipePrefix = L"\\\\.\\pipe\\";
// A published name ends with a line break: what has none was cut short.
constexpr wchar_t kNameEnd = L'\n';
constexpr DWORD kMaxPublished = 1024;  // bytes
// The claim is an exclusive lock on one byte at 4 GiB, far past anything written there. Only
// another lock conflicts with it: a program that merely has the file open (a backup, an indexer, a
// later start reading the pipe's name) neither takes nor blocks it, and the name stays readable.
// Windows lifts it when the handle is closed or the process ends, crashed or not.
constexpr DWORD kClaimOffsetHigh = 1;
// Others may read and write the file while it is held, but not delete or rename it: its name,
// taken away from under a running client, would let a second start claim a new file beside it.
constexpr DWORD kShared = FILE_SHARE_READ | FILE_SHARE_WRITE;

std::unexpected<Error> SystemFailure(std::string what, DWORD code = GetLastError()) {
    return Fail(ErrorKind::Storage, std::move(what) + ": " + ErrorText(code));
}

// This process's user, as a SID in a buffer of its own.
struct UserSid {
    std::string buffer;
    PSID sid() const { return reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid; }
};

Result<UserSid> ThisUser() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) {
        return SystemFailure("open this process's token");
    }
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    UserSid user{std::string(size, '\0')};
    const bool ok = size > 0 && GetTokenInformation(token, TokenUser, user.buffer.data(), size, &size);
    const DWORD code = GetLastError();
    CloseHandle(token);
    if (!ok) return SystemFailure("read this process's user", code);
    return user;
}

// This process's user's SID as text ("S-1-5-21-...").
Result<std::wstring> ThisUserSidText() {
    auto user = ThisUser();
    if (!user) return std::unexpected(user.error());
    wchar_t* text = nullptr;
    if (!ConvertSidToStringSidW(user->sid(), &text)) return SystemFailure("write the user's SID");
    std::wstring result(text);
    LocalFree(text);
    return result;
}

// Owned by the user and open to the user alone.
class UserOnly {
public:
    static Result<UserOnly> Make() {
        auto sid = ThisUserSidText();
        if (!sid) return std::unexpected(sid.error());
        const std::wstring sddl = L"O:" + *sid + L"D:P(A;;GA;;;" + *sid + L")";
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &descriptor,
                                                                  nullptr)) {
            return SystemFailure("describe who may use the pipe");
        }
        return UserOnly(descriptor);
    }
    UserOnly(UserOnly&& other) noexcept : m_descriptor(std::exchange(other.m_descriptor, nullptr)) {}
    UserOnly(const UserOnly&) = delete;
    UserOnly& operator=(const UserOnly&) = delete;
    UserOnly& operator=(UserOnly&&) = delete;
    ~UserOnly() {
        if (m_descriptor != nullptr) LocalFree(m_descriptor);
    }

    SECURITY_ATTRIBUTES* attributes() {
        m_attributes = {sizeof(SECURITY_ATTRIBUTES), m_descriptor, FALSE};
        return &m_attributes;
    }

private:
    explicit UserOnly(PSECURITY_DESCRIPTOR descriptor) : m_descriptor(descriptor) {}
    PSECURITY_DESCRIPTOR m_descriptor;
    SECURITY_ATTRIBUTES m_attributes{};
};

// Fails unless `object` is owned by this process's user: a name taken first by anybody else is
// not this user's client.
Result<void> CheckOwner(HANDLE object, const std::string& what) {
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    const DWORD rc = GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr,
                                     nullptr, &descriptor);
    if (rc != ERROR_SUCCESS) return SystemFailure("read who owns " + what, rc);
    auto user = ThisUser();
    const bool mine = user && owner != nullptr && EqualSid(owner, user->sid());
    LocalFree(descriptor);
    if (!user) return std::unexpected(user.error());
    if (!mine) return Fail(ErrorKind::Refused, what + " belongs to another user");
    return {};
}

// Makes the lock file say `text` instead of what it said (nothing: it is emptied). Through a handle
// of its own, for the claim's handle only reads: a program that opened the file without sharing
// writing then fails this, and never the claim.
Result<void> WriteLockFile(const std::filesystem::path& path, std::wstring_view text) {
    HANDLE file =
        CreateFileW(path.c_str(), GENERIC_WRITE, kShared, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemFailure("write the client's lock " + PathText(path));
    const DWORD size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    DWORD written = 0;
    const bool ok =
        SetEndOfFile(file) && (size == 0 || (WriteFile(file, text.data(), size, &written, nullptr) && written == size));
    const DWORD code = GetLastError();
    CloseHandle(file);
    if (!ok) return SystemFailure("write the client's lock " + PathText(path), code);
    return {};
}

OVERLAPPED ClaimedByte() {
    OVERLAPPED at{};
    at.OffsetHigh = kClaimOffsetHigh;
    return at;
}

}  // namespace

Result<InstanceNames> InstanceNamesFor(const std::wstring& id, const std::filesystem::path& folder) {
    auto sid = ThisUserSidText();
    if (!sid) return std::unexpected(sid.error());
    DWORD session = 0;
    if (!ProcessIdToSessionId(GetCurrentProcessId(), &session)) {
        return SystemFailure("read this process's session");
    }
    std::array<unsigned char, 16> random{};
    if (!RtlGenRandom(random.data(), static_cast<ULONG>(random.size()))) {
        return SystemFailure("make a name for the client's pipe");
    }
    std::wstring part;
    for (unsigned char byte : random) {
        constexpr wchar_t kHex[] = L"0123456789abcdef";
        part += kHex[byte >> 4];
        part += kHex[byte & 0xf];
    }
    const std::wstring where = id + L"." + std::to_wstring(session);
    return InstanceNames{folder / (where + L".lock"),
                         std::wstring(kPipePrefix) + id + L"." + *sid + L"." + std::to_wstring(session) + L"." + part};
}

InstanceLock::~InstanceLock() {
    // A later start finds no name rather than that of a pipe nobody listens on any more. Emptied
    // while the claim still holds, so that nothing the next client publishes is wiped.
    static_cast<void>(WriteLockFile(m_path, {}));
    OVERLAPPED at = ClaimedByte();
    UnlockFileEx(m_handle, 0, 1, 0, &at);
    CloseHandle(m_handle);
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::Claim(const std::filesystem::path& path) {
    // In the user's profile, where only the user and the administrators may write.
    std::error_code made;
    std::filesystem::create_directories(path.parent_path(), made);
    if (made) return Fail(ErrorKind::Storage, "create " + PathText(path.parent_path()) + ": " + made.message());
    auto security = UserOnly::Make();
    if (!security) return std::unexpected(security.error());
    // Read access and every sharing: whatever else has the file open, this open goes through, and
    // only the lock below decides.
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, kShared, security->attributes(), OPEN_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return SystemFailure("open the client's lock " + PathText(path));
    OVERLAPPED at = ClaimedByte();
    if (!LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at)) {
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (code == ERROR_LOCK_VIOLATION) return nullptr;  // a client of this user holds it
        return SystemFailure("take the client's lock " + PathText(path), code);
    }
    std::unique_ptr<InstanceLock> lock(new InstanceLock(file, path));
    // What a client that crashed published is no longer true. While another program keeps the file
    // from being written, it stays: a later start then fails to reach that pipe, and says so.
    static_cast<void>(WriteLockFile(path, {}));
    return lock;
}

Result<void> InstanceLock::publish(const std::wstring& pipe) {
    return WriteLockFile(m_path, pipe + kNameEnd);
}

Result<std::wstring> PublishedPipe(const std::filesystem::path& path, std::chrono::milliseconds limit) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    for (;;) {
        HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return SystemFailure("read the running client's lock");
        std::wstring text(kMaxPublished / sizeof(wchar_t), L'\0');
        DWORD read = 0;
        const bool ok = ReadFile(file, text.data(), kMaxPublished, &read, nullptr);
        const DWORD code = GetLastError();
        CloseHandle(file);
        if (!ok) return SystemFailure("read the running client's lock", code);
        text.resize(read / sizeof(wchar_t));
        if (const auto end = text.find(kNameEnd); end != std::wstring::npos) {
            text.resize(end);
            // A pipe's name, of one part: nothing that could lead elsewhere.
            if (!text.starts_with(kPipePrefix) || text.size() == kPipePrefix.size() ||
                text.find_first_of(L"\\/", kPipePrefix.size()) != std::wstring::npos) {
                return Fail(ErrorKind::Storage, "the running client's lock names no pipe");
            }
            return text;
        }
        // Nothing whole yet: the client has only just started.
        if (GetTickCount64() >= deadline) {
            return Fail(ErrorKind::Storage, "the running client published no pipe in time");
        }
        Sleep(50);
    }
}

struct InstancePipeServer::Pending {
    OVERLAPPED overlapped{};
    enum class Step { Connecting, Reading } step = Step::Connecting;
    // How the last step ended when it ended at once, without filling `overlapped`: its result is
    // this, not what `overlapped` still holds of an earlier step.
    enum class AtOnce { No, Connected, Failed } atOnce = AtOnce::No;
    bool inFlight = false;  // a step is under way in the system, writing into `overlapped` and `chunk`
    bool broken = false;    // the pipe cannot wait for clients any more
    char chunk[kMaxRequest] = {};
    std::string request;
};

InstancePipeServer::InstancePipeServer(void* pipe, void* event)
    : m_pipe(pipe), m_event(event), m_pending(std::make_unique<Pending>()) {
    m_pending->overlapped.hEvent = m_event;
}

InstancePipeServer::~InstancePipeServer() {
    // Nothing may complete into the buffers once they are gone.
    if (m_pending->inFlight) {
        CancelIoEx(m_pipe, &m_pending->overlapped);
        DWORD ignored = 0;
        GetOverlappedResult(m_pipe, &m_pending->overlapped, &ignored, TRUE);
    }
    CloseHandle(m_pipe);
    CloseHandle(m_event);
}

Result<std::unique_ptr<InstancePipeServer>> InstancePipeServer::Listen(const std::wstring& name) {
    auto security = UserOnly::Make();
    if (!security) return std::unexpected(security.error());
    HANDLE pipe =
        CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_FIRST_PIPE_INSTANCE | FILE_FLAG_OVERLAPPED,
                         PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0,
                         kMaxRequest, 0, security->attributes());
    if (pipe == INVALID_HANDLE_VALUE) return SystemFailure("open the client's pipe");
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (event == nullptr) {
        const DWORD code = GetLastError();
        CloseHandle(pipe);
        return SystemFailure("make the pipe's event", code);
    }
    std::unique_ptr<InstancePipeServer> server(new InstancePipeServer(pipe, event));
    server->waitForClient();
    return server;
}

void InstancePipeServer::waitForClient() {
    Pending& pending = *m_pending;
    pending.step = Pending::Step::Connecting;
    pending.request.clear();
    pending.atOnce = Pending::AtOnce::No;
    pending.inFlight = false;
    if (ConnectNamedPipe(m_pipe, &pending.overlapped)) return;  // completed: the event is set
    switch (GetLastError()) {
        case ERROR_IO_PENDING:
            pending.inFlight = true;
            return;
        case ERROR_PIPE_CONNECTED:  // a client came between two connections
            pending.atOnce = Pending::AtOnce::Connected;
            break;
        case ERROR_NO_DATA:  // one came and went: let it go
            pending.atOnce = Pending::AtOnce::Failed;
            break;
        default:  // nothing more will come through this pipe
            pending.broken = true;
            ResetEvent(m_event);
            return;
    }
    SetEvent(m_event);
}

void InstancePipeServer::readMore() {
    Pending& pending = *m_pending;
    pending.step = Pending::Step::Reading;
    pending.atOnce = Pending::AtOnce::No;
    const DWORD room = kMaxRequest - static_cast<DWORD>(pending.request.size());
    pending.inFlight = false;
    if (ReadFile(m_pipe, pending.chunk, room, nullptr, &pending.overlapped)) return;  // completed: the event is set
    if (GetLastError() == ERROR_IO_PENDING) {
        pending.inFlight = true;
    } else {
        pending.atOnce = Pending::AtOnce::Failed;  // the client has gone
        SetEvent(m_event);
    }
}

bool InstancePipeServer::endConnection() {
    const bool activate = m_pending->request.starts_with(kRequest);
    DisconnectNamedPipe(m_pipe);
    waitForClient();
    return activate;
}

bool InstancePipeServer::takeRequest() {
    Pending& pending = *m_pending;
    if (pending.broken) return false;
    switch (std::exchange(pending.atOnce, Pending::AtOnce::No)) {
        case Pending::AtOnce::Connected:
            readMore();
            return false;
        case Pending::AtOnce::Failed:
            return endConnection();
        case Pending::AtOnce::No:
            break;
    }
    DWORD count = 0;
    if (!GetOverlappedResult(m_pipe, &pending.overlapped, &count, FALSE)) {
        if (GetLastError() == ERROR_IO_INCOMPLETE) return false;
        pending.inFlight = false;
        return endConnection();  // the client went away: what it sent is the whole request
    }
    pending.inFlight = false;
    if (pending.step == Pending::Step::Connecting) {
        readMore();
        return false;
    }
    pending.request.append(pending.chunk, count);
    if (pending.request.find('\n') != std::string::npos || pending.request.size() >= kMaxRequest) {
        return endConnection();
    }
    readMore();
    return false;
}

Result<void> RequestActivation(const std::wstring& name, std::chrono::milliseconds limit) {
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(limit.count());
    HANDLE pipe = INVALID_HANDLE_VALUE;
    for (;;) {
        // Identification level: the client that runs may learn who asks, never act as them.
        pipe = CreateFileW(name.c_str(), GENERIC_WRITE | READ_CONTROL, 0, nullptr, OPEN_EXISTING,
                           SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr);
        if (pipe != INVALID_HANDLE_VALUE) break;
        const DWORD code = GetLastError();
        const ULONGLONG now = GetTickCount64();
        if (now >= deadline || (code != ERROR_PIPE_BUSY && code != ERROR_FILE_NOT_FOUND)) {
            return SystemFailure("reach the running client", code);
        }
        // Busy with another start, or not listening yet (it has only just started).
        if (code == ERROR_PIPE_BUSY) {
            WaitNamedPipeW(name.c_str(), static_cast<DWORD>(deadline - now));
        } else {
            Sleep(50);
        }
    }

    if (auto owned = CheckOwner(pipe, "the client's pipe"); !owned) {
        CloseHandle(pipe);
        return owned;
    }

    DWORD written = 0;
    const bool ok = WriteFile(pipe, kRequest.data(), static_cast<DWORD>(kRequest.size()), &written, nullptr) &&
                    written == kRequest.size();
    const DWORD code = GetLastError();
    CloseHandle(pipe);
    if (!ok) return SystemFailure("ask the running client to show its window", code);
    return {};
}

}  // namespace orvane::platform
