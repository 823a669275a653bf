#pragma once

// Texts for people made in the core, in the language the windows chose. The core has no
// translations of its own: the UI sets a hook once at start-up, before any background task runs,
// and every such text goes through Translate. Without a hook the text is the English source, its
// counted words made singular or plural. Log lines are never translated. Any thread.

#include <string>
#include <string_view>

namespace orvane {

// context: the group the translation files keep the text in; source: the English text, "%n" where
// a count goes and "(s)" where English adds a plural s; disambiguation: a note that tells apart two
// uses of the same words (or nullptr); n: the count (-1: none).
using TranslateHook = std::string (*)(const char* context, const char* source, const char* disambiguation, int n);

// Set once, before the background tasks start; nullptr goes back to English.
void SetTranslateHook(TranslateHook hook);

// The text in the chosen language (the translation tools find each call by this name).
std::string Translate(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

// The English reading of a source text: "%n" becomes the count, "(s)" becomes "s" unless the count
// is 1. "%n critical alert(s)" with 1 reads "1 critical alert".
std::string EnglishText(std::string_view source, int n = -1);

// The text with every "%1" replaced by `first`, "%2" by `second` and "%3" by `third`: the places
// where a translation puts what the program fills in.
std::string Filled(std::string text, std::string_view first, std::string_view second = {}, std::string_view third = {});

}  // namespace orvane
