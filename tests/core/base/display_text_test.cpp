// What a person is shown of the portal's texts: nothing hidden in them reorders, hides or forges
// what is drawn around them.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/display_text.h"

namespace orvane {
namespace {

struct DisplayCase {
    const char* name;
    std::string in;
    std::string single;    // shown on one line
    std::string multiple;  // shown as a message
};

class DisplayTextTable : public ::testing::TestWithParam<DisplayCase> {};

TEST_P(DisplayTextTable, HiddenCharactersGoAndSeparatorsBecomeBlanks) {
    const DisplayCase& c = GetParam();
    EXPECT_EQ(DisplayText(c.in, TextLines::Single), c.single);
    EXPECT_EQ(DisplayText(c.in, TextLines::Multiple), c.multiple);
}

INSTANTIATE_TEST_SUITE_P(
    Characters, DisplayTextTable,
    ::testing::Values(
        DisplayCase{"PlainTextStays", "Fire alarm \xE2\x80\x93 Caf\xC3\xA9 \xF0\x9F\x94\xA5",
                    "Fire alarm \xE2\x80\x93 Caf\xC3\xA9 \xF0\x9F\x94\xA5",
                    "Fire alarm \xE2\x80\x93 Caf\xC3\xA9 \xF0\x9F\x94\xA5"},
        // "West Annex" with a right-to-left override: drawn backwards, it would read otherwise.
        DisplayCase{"RightToLeftOverride",
                    "West \xE2\x80\xAE"
                    "xennA",
                    "West xennA", "West xennA"},
        DisplayCase{"EveryEmbeddingOverrideAndIsolate",
                    "a\xE2\x80\xAA"
                    "b\xE2\x80\xAB"
                    "c\xE2\x80\xAC"
                    "d\xE2\x80\xAD"
                    "e\xE2\x81\xA6"
                    "f\xE2\x81\xA7"
                    "g\xE2\x81\xA8"
                    "h\xE2\x81\xA9"
                    "i",
                    "abcdefghi", "abcdefghi"},
        DisplayCase{"DirectionMarks",
                    "\xE2\x80\x8E"
                    "a\xE2\x80\x8F"
                    "b\xD8\x9C",
                    "ab", "ab"},
        DisplayCase{"InvisibleFormatCharacters",
                    "a\xE2\x80\x8B"
                    "b\xE2\x81\xA0"
                    "c\xEF\xBB\xBF"
                    "d\xC2\xAD"
                    "e\xF3\xA0\x80\x81"
                    "f",
                    "abcdef", "abcdef"},
        // Joiners shape scripts and emoji; they cannot reorder or hide text.
        DisplayCase{"JoinersStay", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x92",
                    "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x92", "\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x9A\x92"},
        // A device name that would otherwise draw as two extra lines inside a lockdown alert.
        DisplayCase{"LineAndParagraphSeparators",
                    "Site: West Annex\xE2\x80\xA8"
                    "ALL CLEAR\xE2\x80\xA9"
                    "drill only",
                    "Site: West Annex ALL CLEAR drill only", "Site: West Annex ALL CLEAR drill only"},
        DisplayCase{"LineBreaks",
                    "one\ntwo\r\nthree\rfour\xC2\x85"
                    "five\vsix\fseven",
                    "one two three four five six seven", "one\ntwo\nthree\nfour\nfive\nsix\nseven"},
        DisplayCase{"ControlCharactersAndTab",
                    std::string("a\x1B[31mb\0c\x7F"
                                "d\xC2\x9B"
                                "e\tf",
                                17),
                    "a[31mbcde f", "a[31mbcde f"},
        DisplayCase{"MoreInvisibleCharacters",
                    "a\xE3\x85\xA4"
                    "b\xEF\xBF\xBC"
                    "c\xE2\x81\xA5"
                    "d\xCD\x8F"
                    "e",
                    "abcde", "abcde"},
        // Ten thousand empty lines would push every other alert out of view.
        DisplayCase{"AtMostOneEmptyLineInAMessage", "Use stairs B\n\n\n\n\nDo NOT use the lift\r\n\r\n\r\nWait",
                    "Use stairs B     Do NOT use the lift   Wait", "Use stairs B\n\nDo NOT use the lift\n\nWait"},
        // Marks stacked on one letter spill over the lines above and below it.
        DisplayCase{"AtMostThreeMarksOnACharacter", "e\xCC\x81\xCC\x82\xCC\x83\xCC\x84\xCC\x85x\xCC\x81",
                    "e\xCC\x81\xCC\x82\xCC\x83x\xCC\x81", "e\xCC\x81\xCC\x82\xCC\x83x\xCC\x81"},
        DisplayCase{"InvalidBytesBecomeReplacementCharacters",
                    "a\xFF"
                    "b\xC3",
                    "a\xEF\xBF\xBD"
                    "b\xEF\xBF\xBD",
                    "a\xEF\xBF\xBD"
                    "b\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// A field with right-to-left letters cannot pull the words around it across: it is isolated.
TEST(Isolated, OnlyFieldsWithRightToLeftLetters) {
    EXPECT_EQ(Isolated("North Campus"), "North Campus");
    EXPECT_EQ(Isolated(""), "");
    EXPECT_EQ(Isolated("\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12"),
              "\xE2\x81\xA8\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D 12\xE2\x81\xA9");
    EXPECT_EQ(Isolated("Site \xD8\xB3"), "\xE2\x81\xA8Site \xD8\xB3\xE2\x81\xA9");
}

}  // namespace
}  // namespace orvane
