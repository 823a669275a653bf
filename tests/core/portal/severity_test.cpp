// One rule decides how urgent a severity word is, wherever it is used.
#include <string>

#include <gtest/gtest.h>

#include "portal/severity.h"

namespace orvane {
namespace {

// Blanks around the word include the no-break space U+00A0. The invisible U+200B and U+202E are
// ignored, even inside the word, but a visible blank within it, as in "CRITI CAL", makes it
// another word.
TEST(SeverityLevel, AnyLetterCaseAndBlanksAroundTheWord) {
    // Some literals are split after a hex escape because the C that follows is itself a hex digit
    // and would be read as part of the escape.
    const struct {
        std::string word;
        SeverityLevel level;
    } cases[] = {
        {"CRITICAL", SeverityLevel::Critical},
        {"critical", SeverityLevel::Critical},
        {" Critical ", SeverityLevel::Critical},
        {"\tCRITICAL\n", SeverityLevel::Critical},
        {"\xC2\xA0"
         "CriTical\xC2\xA0",
         SeverityLevel::Critical},
        {"CRIT\xE2\x80\x8BICAL", SeverityLevel::Critical},  // shown as CRITICAL, so it is
        {"\xE2\x80\xAE"
         "CRITICAL",
         SeverityLevel::Critical},
        {"HIGH", SeverityLevel::High},
        {" high", SeverityLevel::High},
        {"CRITICAL!", SeverityLevel::Neutral},
        {"CRITI CAL", SeverityLevel::Neutral},
        {"not critical", SeverityLevel::Neutral},
        {"Info", SeverityLevel::Neutral},
        {"", SeverityLevel::Neutral},
        {"\xC4\xB0", SeverityLevel::Neutral},
    };
    for (const auto& c : cases) EXPECT_EQ(SeverityLevelOf(c.word), c.level) << "\"" << c.word << "\"";
}

}  // namespace
}  // namespace orvane
