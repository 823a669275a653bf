#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/instance_pipe.h"
#include "test_support.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

// Names of this test's own, with the lock in a temporary folder, so that nothing else's lock or pipe
// is touched.
InstanceNames TestNames(const wchar_t* suffix, const std::filesystem::path& folder) {
    auto names = InstanceNamesFor(std::wstring(L"example.pellicor.OrvaneTest.") + suffix, folder);
    EXPECT_TRUE(names.has_value()) << names.error().message;
    return names.value_or(InstanceNames{});
}

InstanceNames TestNames(const wchar_t* suffix) {
    static const test::TempDir folder;
    return TestNames(suffix, folder.path());
}

std::wstring SidText() {
    HANDLE token = nullptr;
    OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token);
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::string buffer(size, '\0');
    GetTokenInformation(token, TokenUser, buffer.data(), size, &size);
    CloseHandle(token);
    wchar_t* text = nullptr;
    ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &text);
    std::wstring result = text != nullptr ? text : L"";
    LocalFree(text);
    return result;
}

// Hands the server's steps on until a request is taken or about two seconds have passed.
bool TakeRequestWithin(InstancePipeServer& server) {
    for (int step = 0; step < 40; ++step) {
        if (WaitForSingleObject(server.event(), 50) == WAIT_OBJECT_0 && server.takeRequest()) return true;
    }
    return false;
}

// A pipe made by somebody else first, with the given owner and access.
HANDLE Squat(const std::wstring& name, const wchar_t* sddl) {
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &descriptor, nullptr)) {
        return INVALID_HANDLE_VALUE;
    }
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE pipe = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND, PIPE_TYPE_BYTE, PIPE_UNLIMITED_INSTANCES, 0, 64,
                                   0, &attributes);
    LocalFree(descriptor);
    return pipe;
}

bool UnderWine() {
    return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

TEST(InstanceNames, TheLockIsInTheFolderAndThePipeNameCannotBeForeseen) {
    const test::TempDir folder;
    const InstanceNames names = TestNames(L"names", folder.path());
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_EQ(names.lock,
              folder.path() / (L"example.pellicor.OrvaneTest.names." + std::to_wstring(session) + L".lock"));
    const std::wstring start =
        L"\\\\.\\pipe\\example.pellicor.OrvaneTest.names." + SidText() + L"." + std::to_wstring(session) + L".";
    EXPECT_TRUE(names.pipe.starts_with(start)) << std::string(names.pipe.begin(), names.pipe.end());
    EXPECT_EQ(names.pipe.size(), start.size() + 32);
    EXPECT_NE(TestNames(L"names", folder.path()).pipe, names.pipe);
}

TEST(InstanceLock, TheFirstClaimHoldsItUntilItEnds) {
    const test::TempDir folder;
    const InstanceNames names = TestNames(L"lock", folder.path() / L"made");
    auto first = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_NE(*first, nullptr);
    auto second = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, nullptr);  // another start: the client runs
    first->reset();
    auto again = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, nullptr);
}

// A program that has the lock file open only to read it (an indexer or a backup program at sign-in,
// a later start reading the pipe's name) neither holds the claim nor keeps a start from taking it;
// only a claim held by another start does. What is in the file stays readable beside the claim.
TEST(InstanceLock, ProgramsThatReadTheFileLeaveTheClaimToTheFirstStart) {
    struct Reader {
        const char* who;
        DWORD sharing;
    };
    for (const Reader& r : {Reader{"an indexer, sharing no writing", FILE_SHARE_READ},
                            Reader{"a reader sharing writing", FILE_SHARE_READ | FILE_SHARE_WRITE}}) {
        const test::TempDir folder;
        const InstanceNames names = TestNames(L"readers", folder.path());
        const std::wstring earlier = names.pipe + L"\n";  // what a client that crashed published
        HANDLE file =
            CreateFileW(names.lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << r.who;
        DWORD written = 0;
        WriteFile(file, earlier.data(), static_cast<DWORD>(earlier.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
        HANDLE reader = CreateFileW(names.lock.c_str(), GENERIC_READ, r.sharing, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(reader, INVALID_HANDLE_VALUE) << r.who;

        auto first = InstanceLock::Claim(names.lock);
        ASSERT_TRUE(first.has_value()) << r.who << ": " << first.error().message;
        EXPECT_NE(*first, nullptr) << r.who << " took the claim";
        auto second = InstanceLock::Claim(names.lock);
        ASSERT_TRUE(second.has_value()) << r.who << ": " << second.error().message;
        EXPECT_EQ(*second, nullptr) << r.who << ": a second start claimed too";
        char bytes[16] = {};
        DWORD read = 0;
        EXPECT_TRUE(ReadFile(reader, bytes, sizeof bytes, &read, nullptr)) << r.who << ": " << GetLastError();
        CloseHandle(reader);
    }
}

// A client that ends takes its pipe's name back: a later start that finds the file before the next
// client publishes reads no name of a pipe that nobody listens on.
TEST(InstanceLock, ThePublishedNameGoesWithTheClaim) {
    const test::TempDir folder;
    const InstanceNames names = TestNames(L"gone", folder.path());
    auto lock = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    ASSERT_NE(*lock, nullptr);
    ASSERT_TRUE((*lock)->publish(names.pipe).has_value());
    auto published = PublishedPipe(names.lock, 200ms);
    ASSERT_TRUE(published.has_value()) << published.error().message;
    EXPECT_EQ(*published, names.pipe);
    // Nobody takes the file's name from under the running client: a start after that would claim a
    // new file beside it.
    EXPECT_FALSE(DeleteFileW(names.lock.c_str()));
    EXPECT_FALSE(MoveFileW(names.lock.c_str(), (names.lock.wstring() + L".moved").c_str()));
    lock->reset();
    published = PublishedPipe(names.lock, 200ms);
    ASSERT_FALSE(published.has_value()) << "still published after the client ended";
    EXPECT_EQ(published.error().message, "the running client published no pipe in time");
}

// The whole way of a second start: the running client holds the lock, listens and publishes its
// pipe; a later start finds the lock held, reads the pipe's name and is heard. Objects that another
// user made first under the names a client of this user could be expected to use (a mutex in the
// session's namespace, a pipe named after the user and session) change nothing.
TEST(InstanceLock, ASecondStartReachesTheClientWhateverOthersMadeFirst) {
    const test::TempDir folder;
    const InstanceNames names = TestNames(L"whole", folder.path());
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    const std::wstring foreseen = L"example.pellicor.OrvaneTest.whole." + SidText();
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE mutex = CreateMutexW(&attributes, FALSE, (L"Local\\" + foreseen).c_str());
    LocalFree(descriptor);
    HANDLE pipe = Squat(L"\\\\.\\pipe\\" + foreseen + L"." + std::to_wstring(session), L"O:BAD:(A;;GA;;;WD)");

    auto lock = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(lock.has_value()) << lock.error().message;
    ASSERT_NE(*lock, nullptr);
    auto server = InstancePipeServer::Listen(names.pipe);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    ASSERT_TRUE((*lock)->publish(names.pipe).has_value());

    auto later = InstanceLock::Claim(names.lock);
    ASSERT_TRUE(later.has_value()) << later.error().message;
    EXPECT_EQ(*later, nullptr);
    auto published = PublishedPipe(names.lock, 2s);
    ASSERT_TRUE(published.has_value()) << published.error().message;
    EXPECT_EQ(*published, names.pipe);
    auto sent = RequestActivation(*published, 2s);
    ASSERT_TRUE(sent.has_value()) << sent.error().message;
    EXPECT_TRUE(TakeRequestWithin(**server));
    if (mutex != nullptr) CloseHandle(mutex);
    if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
}

// A lock that names no pipe, whole, in time: a client that has not published (or cannot), one cut
// short, and a file that holds something else.
TEST(InstanceLock, ALockWithoutAPipesNameFailsInTime) {
    const test::TempDir folder;
    const std::filesystem::path lock = TestNames(L"unpublished", folder.path()).lock;
    struct Case {
        std::wstring content;
        const char* error;
    };
    for (const Case& c : {Case{L"", "the running client published no pipe in time"},
                          Case{L"\\\\.\\pipe\\cut sh", "the running client published no pipe in time"},
                          Case{L"C:\\Windows\\win.ini\n", "the running client's lock names no pipe"},
                          Case{L"\\\\.\\pipe\\..\\C:\n", "the running client's lock names no pipe"},
                          Case{L"\\\\.\\pipe\\\n", "the running client's lock names no pipe"}}) {
        HANDLE file =
            CreateFileW(lock.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        WriteFile(file, c.content.data(), static_cast<DWORD>(c.content.size() * sizeof(wchar_t)), &written, nullptr);
        CloseHandle(file);
        auto published = PublishedPipe(lock, 200ms);
        ASSERT_FALSE(published.has_value());
        EXPECT_EQ(published.error().message, c.error);
    }
}

TEST(InstancePipe, EachRequestReachesTheServerThatListens) {
    const InstanceNames names = TestNames(L"requests");
    auto server = InstancePipeServer::Listen(names.pipe);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    for (int round = 0; round < 3; ++round) {
        auto sent = RequestActivation(names.pipe, 2s);
        ASSERT_TRUE(sent.has_value()) << "round " << round << ": " << sent.error().message;
        EXPECT_TRUE(TakeRequestWithin(**server)) << "round " << round;
    }
}

TEST(InstancePipe, AnyOtherMessageIsNoRequestAndTheNextOneStillCounts) {
    const InstanceNames names = TestNames(L"garbage");
    auto server = InstancePipeServer::Listen(names.pipe);
    ASSERT_TRUE(server.has_value()) << server.error().message;
    // Another word, nothing at all, and a request cut short by the client's end.
    for (const std::string message : {"shutdown\n", "", "activ"}) {
        HANDLE client = CreateFileW(names.pipe.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(client, INVALID_HANDLE_VALUE);
        DWORD written = 0;
        if (!message.empty()) WriteFile(client, message.data(), static_cast<DWORD>(message.size()), &written, nullptr);
        CloseHandle(client);
        EXPECT_FALSE(TakeRequestWithin(**server)) << message;
        ASSERT_TRUE(RequestActivation(names.pipe, 2s).has_value()) << message;
        EXPECT_TRUE(TakeRequestWithin(**server)) << message;
    }
}

TEST(InstancePipe, ThereIsOnlyOneServer) {
    const InstanceNames names = TestNames(L"first");
    auto first = InstancePipeServer::Listen(names.pipe);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    EXPECT_FALSE(InstancePipeServer::Listen(names.pipe).has_value());
}

TEST(InstancePipe, APipeMadeFirstBySomebodyElseIsNotTaken) {
    if (UnderWine()) GTEST_SKIP() << "Wine creates pipes without regard to FILE_FLAG_FIRST_PIPE_INSTANCE";
    const InstanceNames names = TestNames(L"squatted");
    HANDLE squatter = Squat(names.pipe, L"D:(A;;GA;;;WD)");
    ASSERT_NE(squatter, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(InstancePipeServer::Listen(names.pipe).has_value());
    CloseHandle(squatter);
}

TEST(InstancePipe, ARequestGoesToNoPipeOfAnotherOwner) {
    const InstanceNames names = TestNames(L"owner");
    // Owned by the Administrators group and open to everybody: not this user's client.
    HANDLE squatter = Squat(names.pipe, L"O:BAD:(A;;GA;;;WD)");
    if (squatter == INVALID_HANDLE_VALUE) GTEST_SKIP() << "this system lets no pipe be owned by another";
    auto sent = RequestActivation(names.pipe, 2s);
    ASSERT_FALSE(sent.has_value());
    EXPECT_EQ(sent.error().message, "the client's pipe belongs to another user");
    CloseHandle(squatter);
}

TEST(InstancePipe, NobodyListeningFailsInTime) {
    const InstanceNames names = TestNames(L"nobody");
    auto sent = RequestActivation(names.pipe, 200ms);
    ASSERT_FALSE(sent.has_value());
    EXPECT_NE(sent.error().message.find("reach the running client"), std::string::npos);
}

}  // namespace
}  // namespace orvane::platform
