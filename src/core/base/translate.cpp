/*
 * Gives user-visible texts through one process-wide hook, or as English when none is set; callers
 * can then put values into the result with Filled.
 */
#include "base/translate.h"

#include <atomic>

namespace orvane {

namespace {
std::atomic<TranslateHook> g_hook{nullptr};

void replaceAll(std::string& text, std::string_view from, std::string_view to) {
    // The search resumes after the inserted text, so a replacement that contains `from` cannot
    // loop.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}
}  // namespace

void SetTranslateHook(TranslateHook hook) {
    g_hook.store(hook);
}

std::string Translate(const char* context, const char* source, const char* disambiguation, int n) {
    // Loaded once, so the pointer tested is the one called even if another thread changes the
    // hook.
    if (const TranslateHook hook = g_hook.load()) return hook(context, source, disambiguation, n);
    return EnglishText(source, n);
}

std::string EnglishText(std::string_view source, int n) {
    std::string text(source);
    if (n < 0) return text;
    replaceAll(text, "(s)", n == 1 ? "" : "s");
    replaceAll(text, "%n", std::to_string(n));
    return text;
}

std::string Filled(std::string text, std::string_view first, std::string_view second, std::string_view third) {
    // One pass, so that a "%2" inside the first value stays as it is.
    std::string out;
    const std::string_view values[] = {first, second, third};
    out.reserve(text.size() + first.size() + second.size() + third.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only %1 to %3 are places; "%4" or a lone "%" at the end is copied as it stands.
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '3') {
            out += values[text[i + 1] - '1'];
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace orvane
