#include <windows.h>

#include <sddl.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "platform/instance_pipe.h"

namespace orvane::platform {
namespace {

using namespace std::chrono_literals;

// Names of this test's own, so that nothing else's pipe or mutex is touched.
InstanceNames TestNames(const wchar_t* suffix) {
    auto names = InstanceNamesFor(std::wstring(L"example.pellicor.OrvaneTest.") + suffix);
    EXPECT_TRUE(names.has_value()) << names.error().message;
    return names.value_or(InstanceNames{});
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

TEST(InstanceNames, CarryTheUsersSidAndTheSession) {
    const InstanceNames names = TestNames(L"names");
    DWORD session = 0;
    ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &session));
    EXPECT_TRUE(names.mutex.starts_with(L"Local\\example.pellicor.OrvaneTest.names.S-1-"));
    EXPECT_TRUE(names.pipe.starts_with(L"\\\\.\\pipe\\example.pellicor.OrvaneTest.names.S-1-"));
    EXPECT_TRUE(names.pipe.ends_with(L"." + std::to_wstring(session)));
}

TEST(InstanceMutex, TheFirstClaimHoldsItUntilItEnds) {
    const InstanceNames names = TestNames(L"mutex");
    auto first = InstanceMutex::Claim(names.mutex);
    ASSERT_TRUE(first.has_value()) << first.error().message;
    ASSERT_NE(*first, nullptr);
    auto second = InstanceMutex::Claim(names.mutex);
    ASSERT_TRUE(second.has_value()) << second.error().message;
    EXPECT_EQ(*second, nullptr);  // another start: the client runs
    first->reset();
    auto again = InstanceMutex::Claim(names.mutex);
    ASSERT_TRUE(again.has_value());
    EXPECT_NE(*again, nullptr);
}

// A mutex of the same name made first by somebody else does not pass for this user's client.
TEST(InstanceMutex, OneOfAnotherOwnerIsNotTheClient) {
    const InstanceNames names = TestNames(L"mutex-owner");
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                     &descriptor, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, descriptor, FALSE};
    HANDLE squatter = CreateMutexW(&attributes, FALSE, names.mutex.c_str());
    LocalFree(descriptor);
    if (squatter == nullptr) GTEST_SKIP() << "this system lets no mutex be owned by another";
    auto claim = InstanceMutex::Claim(names.mutex);
    ASSERT_FALSE(claim.has_value());
    EXPECT_EQ(claim.error().message, "the client's mutex belongs to another user");
    CloseHandle(squatter);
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
