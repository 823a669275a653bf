/*
 * Checks how ReadPolicy turns registry values under HKEY_LOCAL_MACHINE into a Policy. The fixture
 * gives each of its tests an empty key, the setters write typed values through the shared m_key,
 * and ReadPolicy then reads the registry afresh on each call. Creating the key needs write access
 * to the machine's hive; without it SetUp fails.
 */
#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "platform/policy.h"

namespace orvane::platform {
namespace {

constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\Pellicor\\Orvane";

// The policy key of the test's prefix, removed again at the end.
class PolicyKeyTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Values left by a run that ended early would break the test that expects an empty key.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
        ASSERT_EQ(
            RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &m_key, nullptr),
            ERROR_SUCCESS);
    }
    void TearDown() override {
        // TearDown also runs after a failed SetUp, when m_key may still be null.
        if (m_key != nullptr) RegCloseKey(m_key);
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
    }
    void setText(const wchar_t* name, const std::wstring& value) {
        // REG_SZ data is sized in bytes with its terminating null: L"1" is 2 characters, so 4
        // bytes.
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                 static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
                  ERROR_SUCCESS);
    }
    void setNumber(const wchar_t* name, DWORD value) {
        ASSERT_EQ(RegSetValueExW(m_key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value),
                  ERROR_SUCCESS);
    }

    HKEY m_key = nullptr;
};

TEST_F(PolicyKeyTest, ReadsTheMachinesPolicyValues) {
    EXPECT_EQ(ReadPolicy().portalUrl, std::nullopt);  // an empty key
    EXPECT_FALSE(ReadPolicy().autostart);

    setText(L"PortalUrl", L"https://portal.sch\u00f6ol.example");
    setNumber(L"Autostart", 1);
    Policy policy = ReadPolicy();
    EXPECT_EQ(policy.portalUrl, "https://portal.sch\xc3\xb6ol.example");
    EXPECT_TRUE(policy.autostart);
    EXPECT_TRUE(policy.problems.empty());

    setNumber(L"Autostart", 0);
    EXPECT_FALSE(ReadPolicy().autostart);
}

TEST_F(PolicyKeyTest, ValuesOfTheWrongTypeAreLeftOutAndSaid) {
    setNumber(L"PortalUrl", 7);
    setText(L"Autostart", L"1");
    const Policy policy = ReadPolicy();
    EXPECT_EQ(policy.portalUrl, std::nullopt);
    EXPECT_FALSE(policy.autostart);
    EXPECT_EQ(policy.problems.size(), 2u);

    setNumber(L"Autostart", 2);
    EXPECT_FALSE(ReadPolicy().autostart);
    // PortalUrl is still the number 7, so it counts beside the Autostart value 2, which has the
    // right type but is neither 0 nor 1.
    EXPECT_EQ(ReadPolicy().problems.size(), 2u);
}

TEST(PolicyKey, NoKeyIsNoPolicy) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kPolicyKey);
    const Policy policy = ReadPolicy();
    EXPECT_EQ(policy.portalUrl, std::nullopt);
    EXPECT_FALSE(policy.autostart);
    EXPECT_TRUE(policy.problems.empty());
}

}  // namespace
}  // namespace orvane::platform
