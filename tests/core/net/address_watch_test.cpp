#include <vector>

#include <gtest/gtest.h>

#include "net/address_watch.h"

namespace orvane {
namespace {

// Back when an address appears that was not there: after none, or on another network. Losing one
// is no return, and the same addresses again are nothing new.
TEST(AddressWatch, BackWhenTheMachineGainsAnAddress) {
    const struct {
        UsableAddresses start;
        std::vector<UsableAddresses> reports;
        std::vector<bool> back;
    } cases[] = {
        {{}, {{}, {"192.0.2.7"}, {"192.0.2.7"}}, {false, true, false}},
        {{"192.0.2.7"}, {{}, {}, {"192.0.2.7"}}, {false, false, true}},
        {{"192.0.2.7"}, {{"198.51.100.4"}}, {true}},                                     // the office, then home
        {{"192.0.2.7", "2001:db8::7"}, {{"192.0.2.7"}, {"192.0.2.7"}}, {false, false}},  // one lost
        {{"192.0.2.7"}, {{"192.0.2.7", "2001:db8::7"}}, {true}},
    };
    for (const auto& c : cases) {
        AddressWatch watch(c.start);
        std::vector<bool> back;
        for (const auto& now : c.reports) back.push_back(watch.report(now));
        EXPECT_EQ(back, c.back);
    }
}

}  // namespace
}  // namespace orvane
