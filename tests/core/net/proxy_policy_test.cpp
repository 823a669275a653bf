// The proxy choice of the WinHTTP transport, against a scripted system: what is asked for each
// kind of user setting, when credentials are offered, and how long an answer is kept. Portable:
// runs on Linux and under Wine.

#include <chrono>
#include <deque>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "net/network_change.h"
#include "net/proxy_policy.h"

namespace orvane {

// Stays outside the unnamed namespace because googletest finds a printer through the namespace of
// the type it prints. The readable form appears when a route comparison fails.
void PrintTo(const ProxyRoute& route, std::ostream* out) {
    *out << (route.direct() ? "direct" : route.proxy + " (bypass " + route.bypass + ")");
}

namespace {

constexpr unsigned long kLoginFailure = 12015;     // ERROR_WINHTTP_LOGIN_FAILURE
constexpr unsigned long kDetectionFailed = 12180;  // ERROR_WINHTTP_AUTODETECTION_FAILED

const std::string kUrl = "https://portal.example.org/portal/api/alerts.php?after_id=0";
// The origin of kUrl, split into parts. The policy takes both, and the tests of kept routes vary
// only these parts while the URL stays the same.
const UrlParts kPortal{"https", "portal.example.org", "443"};

using Detected = std::expected<ProxyRoute, ProxyDetectFailure>;

// What one question asked.
struct Asked {
    std::string url;
    std::string configScript;
    bool withCredentials = false;

    // Lets whole lists of questions be compared, so their number and order are checked along with
    // their content.
    bool operator==(const Asked&) const = default;
    friend void PrintTo(const Asked& asked, std::ostream* out) {
        *out << (asked.configScript.empty() ? "detection" : "script " + asked.configScript)
             << (asked.withCredentials ? " with credentials" : " without credentials");
    }
};

// The flag is set for the login failure alone: 12015 gives true and 12180 gives false. It marks
// the failure after which credentials may be offered.
Detected failedWith(unsigned long code) {
    return std::unexpected(ProxyDetectFailure{code == kLoginFailure, code});
}

// Answers with the settings it is given and the scripted detections in turn (the last one again
// when they run out), and records every question.
class ScriptedSystem final : public ProxySystem {
public:
    // An empty result stands for settings that could not be read. Each read is counted, so a test
    // can tell a kept route from a fresh decision.
    std::optional<ProxySettings> settings() override {
        ++settingsRead;
        return userSettings;
    }
    Detected detect(const ProxyQuery& query) override {
        queries.push_back(Asked{query.url, query.configScript, query.withCredentials});
        // An answer is removed only while another follows it, so A and B are given as A, B, B and
        // so on. It is copied first, since pop_front ends the life of the element.
        if (answers.size() > 1) {
            Detected next = answers.front();
            answers.pop_front();
            return next;
        }
        // With nothing scripted the detection fails, so a question a test did not expect still
        // gets a defined answer and is recorded.
        return answers.empty() ? failedWith(kDetectionFailed) : answers.front();
    }

    std::optional<ProxySettings> userSettings;
    std::deque<Detected> answers;
    int settingsRead = 0;
    std::vector<Asked> queries;
};

// The URL is fixed to kUrl, so each expected question also checks that the policy hands on the
// request's own URL.
Asked asked(std::string configScript, bool withCredentials) {
    return Asked{kUrl, std::move(configScript), withCredentials};
}

// This route and the named one differ in both proxy and bypass, so a result shows which source it
// came from.
const ProxyRoute kFromScript{"proxy.corp.example:8080", "<local>"};
const ProxyRoute kNamed{"named.corp.example:3128", "*.corp.example"};

// One user setting with the answers the system will give, the questions expected in order, and the
// route that should result. The name serves as the test's name and must be a valid one.
struct SettingsCase {
    const char* name;
    ProxySettings settings;
    std::vector<Detected> answers;
    std::vector<Asked> expectedQueries;
    ProxyRoute expectedRoute;

    friend void PrintTo(const SettingsCase& c, std::ostream* out) { *out << c.name; }
};

class ProxySettingsTable : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(ProxySettingsTable, WhatIsAskedAndTheRouteTaken) {
    const SettingsCase& c = GetParam();
    ScriptedSystem system;
    system.userSettings = c.settings;
    system.answers.assign(c.answers.begin(), c.answers.end());
    ProxyPolicy policy(system);
    // The policy is new for each row, so no route kept from another row can answer in place of a
    // question.
    EXPECT_EQ(policy.routeFor(kUrl, kPortal, {}), c.expectedRoute);
    EXPECT_EQ(system.queries, c.expectedQueries);
    // The settings are read once even in the rows where a login failure leads to a second
    // question.
    EXPECT_EQ(system.settingsRead, 1);
}

const ProxySettings kAutoDetect{true, "", "", ""};
const ProxySettings kScript{false, "http://wpad.corp.example/proxy.pac", "", ""};
// Has a named proxy to fall back on, so a failed detection leads to kNamed and can be told from a
// script that says direct.
const ProxySettings kAutoDetectAndNamed{true, "", kNamed.proxy, kNamed.bypass};

// A configuration script goes before automatic detection, and the named proxy serves only when the
// question fails. A script that says direct has answered, so the named proxy is then left alone.
// Credentials are offered in a second question after a login failure; any failure of that one,
// whatever its code, ends the asking.
INSTANTIATE_TEST_SUITE_P(
    Proxy, ProxySettingsTable,
    ::testing::Values(
        SettingsCase{"nothing", {}, {}, {}, {}},
        SettingsCase{"namedProxy", {false, "", kNamed.proxy, kNamed.bypass}, {}, {}, kNamed},
        SettingsCase{"bypassWithoutAProxyIsDirect", {false, "", "", "*.corp.example"}, {}, {}, {}},
        SettingsCase{"autoDetect", kAutoDetect, {kFromScript}, {asked("", false)}, kFromScript},
        SettingsCase{"configScript", kScript, {kFromScript}, {asked(kScript.configScript, false)}, kFromScript},
        SettingsCase{"configScriptBeforeAutoDetect",
                     {true, kScript.configScript, "", ""},
                     {kFromScript},
                     {asked(kScript.configScript, false)},
                     kFromScript},
        SettingsCase{"scriptSaysDirect", kAutoDetectAndNamed, {ProxyRoute{}}, {asked("", false)}, {}},
        SettingsCase{"detectionFailsNamedProxyServes",
                     kAutoDetectAndNamed,
                     {failedWith(kDetectionFailed)},
                     {asked("", false)},
                     kNamed},
        SettingsCase{
            "detectionFailsNothingNamedIsDirect", kAutoDetect, {failedWith(kDetectionFailed)}, {asked("", false)}, {}},
        SettingsCase{"loginFailureThenCredentials",
                     kScript,
                     {failedWith(kLoginFailure), kFromScript},
                     {asked(kScript.configScript, false), asked(kScript.configScript, true)},
                     kFromScript},
        SettingsCase{"loginFailureTwiceNamedProxyServes",
                     kAutoDetectAndNamed,
                     {failedWith(kLoginFailure), failedWith(kLoginFailure)},
                     {asked("", false), asked("", true)},
                     kNamed},
        SettingsCase{"loginFailureThenOtherFailure",
                     kAutoDetect,
                     {failedWith(kLoginFailure), failedWith(kDetectionFailed)},
                     {asked("", false), asked("", true)},
                     {}}),
    [](const auto& info) { return std::string(info.param.name); });

class ProxyMemory : public ::testing::Test {
protected:
    ProxyMemory() { m_system.userSettings = kAutoDetectAndNamed; }

    ProxyRoute route(const UrlParts& target = kPortal) { return m_policy.routeFor(kUrl, target, {}); }

    ScriptedSystem m_system;
    // Built from m_system, so it must be declared after it.
    ProxyPolicy m_policy{m_system};
};

TEST_F(ProxyMemory, AnAnswerIsKeptPerOrigin) {
    m_system.answers = {kFromScript};
    EXPECT_EQ(route(), kFromScript);
    EXPECT_EQ(route(), kFromScript);
    EXPECT_EQ(m_system.queries.size(), 1u);
    // Another port or another host is another origin, although the URL passed is the same. Three
    // origins thus cost three questions and three reads of the settings, and the repeated call
    // above costs none.
    EXPECT_EQ(route(UrlParts{"https", "portal.example.org", "8443"}), kFromScript);
    EXPECT_EQ(route(UrlParts{"https", "other.example.org", "443"}), kFromScript);
    EXPECT_EQ(m_system.queries.size(), 3u);
    EXPECT_EQ(m_system.settingsRead, 3);
}

// A client started before the network is up finds no script; it must not keep going direct (or
// through the named proxy) once the network is there.
TEST_F(ProxyMemory, AFailedDetectionIsNotKept_TheNextRequestAsksAgain) {
    // The answers are used up by three calls: the first takes one failure, the second takes two as
    // it tries again with credentials, and the third takes the script's route. The fourth call is
    // served from memory, so the count stays at 4.
    m_system.answers = {failedWith(kDetectionFailed), failedWith(kLoginFailure), failedWith(kLoginFailure),
                        kFromScript};
    EXPECT_EQ(route(), kNamed);  // no script yet
    EXPECT_EQ(route(), kNamed);  // refused with and without credentials
    EXPECT_EQ(m_system.queries.size(), 3u);
    EXPECT_EQ(route(), kFromScript);
    EXPECT_EQ(route(), kFromScript);
    EXPECT_EQ(m_system.queries.size(), 4u);
    EXPECT_EQ(m_system.queries.back(), asked("", false));  // credentials again only after a refusal
}

TEST_F(ProxyMemory, UnreadableSettingsGoDirectForThisRequestOnly) {
    m_system.userSettings.reset();
    EXPECT_EQ(route(), ProxyRoute{});
    // The settings become readable between the two requests. Had the direct route been kept, the
    // second request would not have read them and would still go direct.
    m_system.userSettings = ProxySettings{false, "", kNamed.proxy, kNamed.bypass};
    EXPECT_EQ(route(), kNamed);
    EXPECT_EQ(m_system.settingsRead, 2);
}

// A laptop that leaves the office must not keep the office's proxy.
TEST_F(ProxyMemory, AResetAFailureOrANetworkChangeDropsTheKeptRoutes) {
    const struct {
        const char* name;
        // Both ways have the same signature so that one loop can run them. The second ignores the
        // policy it is given: NetworkChanged() takes no argument, and the policy has to notice the
        // change by itself.
        void (*drop)(ProxyPolicy&);
    } drops[] = {{"forget", [](ProxyPolicy& policy) { policy.forget(); }},
                 {"networkChanged", [](ProxyPolicy&) { NetworkChanged(); }}};
    for (const auto& drop : drops) {
        // Each way gets its own system and policy, so the counts at the end start from zero.
        ScriptedSystem system;
        system.userSettings = kAutoDetectAndNamed;
        system.answers = {kFromScript};
        ProxyPolicy policy(system);
        EXPECT_EQ(policy.routeFor(kUrl, kPortal, {}), kFromScript) << drop.name;
        EXPECT_EQ(policy.routeFor(kUrl, kPortal, {}), kFromScript) << drop.name;
        drop.drop(policy);
        // From here the system says direct, so a route still kept from before would show as
        // kFromScript.
        system.answers = {ProxyRoute{}};
        EXPECT_EQ(policy.routeFor(kUrl, kPortal, {}), ProxyRoute{}) << drop.name;
        EXPECT_EQ(policy.routeFor(kUrl, kPortal, {}), ProxyRoute{}) << drop.name;
        // Four calls lead to two questions, one before the drop and one after it: the new route is
        // kept in its turn.
        EXPECT_EQ(system.queries.size(), 2u) << drop.name;
        EXPECT_EQ(system.settingsRead, 2) << drop.name;
    }
}

TEST_F(ProxyMemory, LoopbackNeverAsks) {
    // A script, detection and a named proxy are all set, so a loopback request that consulted any
    // of them would show in the route or in the counts.
    m_system.userSettings = ProxySettings{true, "http://wpad.corp.example/proxy.pac", kNamed.proxy, ""};
    // Loopback covers addresses throughout 127.x.x.x, the name localhost in any letter case, and
    // the IPv6 address written without brackets.
    for (const char* host : {"127.0.0.1", "127.8.9.10", "localhost", "LOCALHOST", "::1"}) {
        EXPECT_EQ(route(UrlParts{"http", host, "8080"}), ProxyRoute{}) << host;
    }
    EXPECT_EQ(m_system.settingsRead, 0);
    EXPECT_TRUE(m_system.queries.empty());
}

}  // namespace
}  // namespace orvane
