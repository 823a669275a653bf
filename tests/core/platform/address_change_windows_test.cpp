#include <gtest/gtest.h>

#include "platform/address_change.h"

namespace orvane::platform {
namespace {

TEST(Addresses, TheMachinesListHasNoLoopbackOrLinkLocalAddress) {
    auto addresses = ReadUsableAddresses();
    ASSERT_TRUE(addresses.has_value()) << addresses.error().message;
    for (const std::string& address : *addresses) {
        EXPECT_FALSE(address.starts_with("127.") || address == "::1") << address;
        EXPECT_FALSE(address.starts_with("169.254.") || address.starts_with("fe80:")) << address;
    }
}

// The system takes the subscription, and its end returns (it waits for a call under way).
TEST(Addresses, ASubscriptionIsTakenAndEnds) {
    auto subscription = AddressChangeSubscription::Start([] {});
    ASSERT_TRUE(subscription.has_value()) << subscription.error().message;
    subscription->reset();
}

}  // namespace
}  // namespace orvane::platform
