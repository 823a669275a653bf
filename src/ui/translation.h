#pragma once

// The program's languages: which one a run uses, its translations installed in the application,
// and the words of the windows looked up in them. English is the source: every text is written in
// English in the code, and a language without a translation for a text shows it in English.
// Installing: UI thread, before the first window; Translated: any thread.

#include <optional>

#include <QCoreApplication>
#include <QString>
#include <QStringList>

namespace orvane::ui {

// The languages the program ships, English first.
QStringList ShippedLanguages();

// The shipped language a code names ("fr", "fr-CA", "de_AT", "ES" all name one), if any.
std::optional<QString> ShippedLanguage(const QString& code);

struct LanguageChoice {
    QString language;      // a shipped language
    QString source;        // for the log: "the command line", "the administrator's policy", "the desktop"
    QStringList problems;  // a language asked for that is not shipped, for the log
};

// The command line's language, else the administrator's, else the first of the desktop's languages
// (QLocale::system().uiLanguages(), in its order) that is shipped; English when none is.
LanguageChoice ChooseLanguage(const std::optional<QString>& commandLine, const std::optional<QString>& policy,
                              const QStringList& desktopLanguages);

// Installs `language`'s translations, the program's and the toolkit's own (standard buttons), over
// any installed before, with English beneath for its counted forms ("1 critical alert"); and the
// core's hook, so that its texts for people come in the same language. Widgets made before keep
// their words.
void InstallTranslations(QCoreApplication& app, const QString& language);

// QCoreApplication::translate; where no installed translation has a counted text, its English
// reading ("%n critical alert(s)" with 1: "1 critical alert").
QString Translated(const char* context, const char* source, const char* disambiguation = nullptr, int n = -1);

}  // namespace orvane::ui
