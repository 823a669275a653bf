// The core's texts for people: English without a hook, the hook's words with one.
#include <string>

#include <gtest/gtest.h>

#include "base/translate.h"

namespace orvane {
namespace {

struct EnglishCase {
    const char* source;
    int n;
    const char* shown;
};

class English : public ::testing::TestWithParam<EnglishCase> {};

TEST_P(English, ReadsTheCountedWordsRight) {
    EXPECT_EQ(EnglishText(GetParam().source, GetParam().n), GetParam().shown);
}

// The bracketed s is dropped for a count of 1 and becomes a plain s for 0 and for larger counts.
// One count fills both %n, and a negative one leaves the source untouched, (s) and all.
INSTANTIATE_TEST_SUITE_P(Counts, English,
                         ::testing::Values(EnglishCase{"%n critical alert(s)", 1, "1 critical alert"},
                                           EnglishCase{"%n critical alert(s)", 0, "0 critical alerts"},
                                           EnglishCase{"%n critical alert(s)", 1000, "1000 critical alerts"},
                                           EnglishCase{"%n more new alert(s), %n site(s)", 2,
                                                       "2 more new alerts, 2 sites"},
                                           EnglishCase{"no count (s) here %n", -1, "no count (s) here %n"}));

TEST(Filled, PutsEachValueInItsPlaceOnce) {
    // Text put in isn't scanned again: the %2 and %1 inside the value stay as they are.
    EXPECT_EQ(Filled("Sign-in failed: %1", "100%2 wrong %1"), "Sign-in failed: 100%2 wrong %1");
    EXPECT_EQ(Filled("%2 (%1)", "a", "b"), "b (a)");
    EXPECT_EQ(Filled("%1.%2.%3", "05", "03", "2024"), "05.03.2024");
    EXPECT_EQ(Filled("100% sure: %1%", "x"), "100% sure: x%");
}

// Joins all four hook arguments into one string, with a dash where disambiguation is null.
std::string shouted(const char* context, const char* source, const char* disambiguation, int n) {
    return std::string(context) + "|" + source + "|" + (disambiguation ? disambiguation : "-") + "|" +
           std::to_string(n);
}

TEST(Translate, GoesThroughTheHookWhileOneIsSetAndBackToEnglishAfter) {
    EXPECT_EQ(Translate("Ctx", "%n alert(s)", nullptr, 3), "3 alerts");
    SetTranslateHook(&shouted);
    EXPECT_EQ(Translate("Ctx", "%n alert(s)", "note", 3), "Ctx|%n alert(s)|note|3");
    // The hook is shared state: left set, it would catch later calls of Translate in this process.
    // The checks above are EXPECT, so a failed one still gets here.
    SetTranslateHook(nullptr);
    EXPECT_EQ(Translate("Ctx", "Plain"), "Plain");
}

}  // namespace
}  // namespace orvane
