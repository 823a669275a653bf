/*
 * Feeds ReachabilityWatch a table of report sequences and compares the answer to each report with
 * the expected one. The start value matters too: Online as the first report counts as a return
 * after Disconnected, but not after Unknown.
 */
#include <vector>

#include <gtest/gtest.h>

#include "system_events.h"

namespace orvane::app {
namespace {

using R = QNetworkInformation::Reachability;

// The network is "back" only after it was down, and once per return.
TEST(ReachabilityWatch, BackOnlyAfterDown) {
    const struct {
        R start;
        std::vector<R> reports;
        std::vector<bool> back;
    } cases[] = {
        {R::Online, {R::Online, R::Site}, {false, false}},
        {R::Disconnected, {R::Online, R::Online}, {true, false}},
        {R::Online, {R::Disconnected, R::Unknown, R::Online}, {false, false, true}},
        {R::Online, {R::Local, R::Site}, {false, true}},
        {R::Unknown, {R::Online}, {false}},
        {R::Disconnected, {R::Unknown, R::Disconnected, R::Local, R::Online}, {false, false, false, true}},
    };
    for (const auto& c : cases) {
        ReachabilityWatch watch(c.start);
        std::vector<bool> back;
        // One watch takes the whole sequence, as it must remember an outage between reports.
        for (R r : c.reports) back.push_back(watch.report(r));
        EXPECT_EQ(back, c.back);
    }
}

}  // namespace
}  // namespace orvane::app
