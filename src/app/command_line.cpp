/*
 * Turns an argument list into one CommandLine value and produces the texts shown to the user about
 * it. An argument list that may still hold Qt's options goes through WithoutToolkitOptions first,
 * because the parser refuses whatever it does not know. The parser stores no state between calls;
 * its only outside influence is the translation installed in the application. Parsing the same
 * list again once a language is installed therefore gives the same decision, with the mistake
 * worded in that language.
 */
#include "command_line.h"

#include <QCoreApplication>

#include "portal/config.h"

namespace orvane::app {

namespace {

// "fr", "pt-BR", "de_CH", "zh-Hant-TW": ASCII letters, then parts of letters and digits.
bool looksLikeLanguage(const std::string& code) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    std::size_t letters = 0;
    while (letters < code.size() && isLetter(code[letters])) ++letters;
    // An empty code has no leading letters and is refused here, as is "english" with seven.
    if (letters < 2 || letters > 3 || code.size() > 35) return false;
    for (std::size_t i = letters; i < code.size(); ++i) {
        const char c = code[i];
        const bool separator = c == '-' || c == '_';
        // Refuses an empty part: "pt-" ends on its separator and "pt--BR" has two in a row. The
        // end test comes first, so code[i + 1] is read only when it exists.
        if (separator && (i + 1 == code.size() || code[i + 1] == '-' || code[i + 1] == '_')) return false;
        if (!separator && !isLetter(c) && !isDigit(c)) return false;
    }
    // The loop lets digits through, so "fr1" gets this far; it fails here because a separator must
    // follow the leading letters.
    return letters == code.size() || code[letters] == '-' || code[letters] == '_';
}

}  // namespace

// Reads left to right, and a repeated option replaces its earlier value. Help and version do not
// end the reading, so "--help --bogus" is still an error. The first mistake returns a fresh
// result, dropping the options read before it.
CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    const auto fail = [](std::string message) {
        CommandLine error;
        error.action = CommandLine::Action::Error;
        error.error = std::move(message);
        return error;
    };
    // A mistake's words in the chosen language; what was typed stays as it was.
    const auto said = [](const char* text, const std::string& given = {}) {
        QString words = QCoreApplication::translate("orvane::app::CommandLine", text);
        // Only texts with a place for the typed word get one; QString::arg warns when the marker
        // is missing.
        if (words.contains(QLatin1String("%1"))) words = words.arg(QString::fromStdString(given));
        return words.toStdString();
    };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            result.action = CommandLine::Action::Help;
        } else if (arg == "--version") {
            result.action = CommandLine::Action::Version;
        } else if (arg == "--background") {
            result.background = true;
        } else if (arg == "--portal-url" || arg.starts_with("--portal-url=")) {
            std::string url;
            if (arg == "--portal-url") {
                if (i + 1 >= args.size())
                    return fail(said(QT_TRANSLATE_NOOP("orvane::app::CommandLine", "--portal-url needs a URL")));
                url = args[++i];
            } else {
                url = arg.substr(std::string("--portal-url=").size());
            }
            if (auto ok = CheckPortalURL(url); !ok) return fail("--portal-url: " + ok.error().message);
            result.portalUrl = TrimmedBase(url);
        } else if (arg == "--language" || arg.starts_with("--language=")) {
            std::string code;
            if (arg == "--language") {
                if (i + 1 >= args.size())
                    return fail(
                        said(QT_TRANSLATE_NOOP("orvane::app::CommandLine", "--language needs a language code")));
                // The next argument is taken as the value whatever it looks like: "--language
                // --help" fails as a language code instead of showing the help.
                code = args[++i];
            } else {
                code = arg.substr(std::string("--language=").size());
            }
            if (!looksLikeLanguage(code))
                return fail(
                    said(QT_TRANSLATE_NOOP("orvane::app::CommandLine", "--language: not a language code: %1"), code));
            result.language = code;
        } else {
            return fail(said(QT_TRANSLATE_NOOP("orvane::app::CommandLine", "unknown argument: %1"), arg));
        }
    }
    return result;
}

std::vector<std::string> WithoutToolkitOptions(const std::vector<std::string>& args) {
    std::vector<std::string> ours;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and "-h" stay in the list for our own parser.
        const bool toolkit = arg.size() > 1 && arg[0] == '-' && arg[1] != '-' && arg != "-h";
        if (!toolkit) {
            ours.push_back(arg);
        } else if (arg.find('=') == std::string::npos && i + 1 < args.size() && !args[i + 1].starts_with('-')) {
            // Whether an option takes a value is not known here, so a following word without a
            // dash is assumed to be one: "-style fusion --background" leaves "--background". With
            // "-style=fusion" nothing more is skipped.
            ++i;  // its value
        }
    }
    return ours;
}

std::string UsageText() {
    // The options' names are the same in every language; only what they do is translated.
    const auto line = [](const char* option, const char* text) {
        // Callers pad the option names to equal width, which keeps the translated descriptions
        // aligned.
        return std::string("  ") + option +
               QCoreApplication::translate("orvane::app::CommandLine", text).toStdString() + "\n";
    };
    return QCoreApplication::translate("orvane::app::CommandLine",
                                       "Usage: orvane [--portal-url URL] [--language CODE] [--background] [--help] "
                                       "[--version]")
               .toStdString() +
           "\n" +
           line("--portal-url URL  ", QT_TRANSLATE_NOOP("orvane::app::CommandLine",
                                                        "the portal to use for this run (https; plain http only on "
                                                        "this machine)")) +
           line("--language CODE   ", QT_TRANSLATE_NOOP("orvane::app::CommandLine",
                                                        "the language of the windows (en, fr, es, de); else the "
                                                        "administrator's, else the desktop's")) +
           line("--background      ", QT_TRANSLATE_NOOP("orvane::app::CommandLine",
                                                        "start in the system tray (as at sign-in to the desktop)")) +
           line("--help            ", QT_TRANSLATE_NOOP("orvane::app::CommandLine", "show this text")) +
           line("--version         ", QT_TRANSLATE_NOOP("orvane::app::CommandLine", "show the version"));
}

}  // namespace orvane::app
