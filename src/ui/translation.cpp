/*
 * Chooses the language of a run, loads its translators into the application and looks texts up in
 * them. ChooseLanguage yields a shipped language, which InstallTranslations then takes; the
 * translators it installs serve both the windows and, through a hook, the core. A file that fails
 * to load is logged and skipped, so the program goes on with the translators it has.
 */
#include "translation.h"

#include <QDir>
#include <QFile>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include "base/log.h"
#include "base/translate.h"

// The translations live in a static library, whose resource initialiser the linker may drop.
static void initTranslationResources() {
    // The macro cannot be used inside a namespace, so this function stands outside.
    Q_INIT_RESOURCE(translations);
}

namespace orvane::ui {

namespace {

// Marks the translators made here, so that a later change of language removes these and leaves
// others alone.
constexpr const char* kTranslatorName = "orvaneTranslator";

std::string coreTranslation(const char* context, const char* source, const char* disambiguation, int n) {
    return Translated(context, source, disambiguation, n).toStdString();
}

void install(QCoreApplication& app, const QString& file, const QString& folder) {
    auto* translator = new QTranslator(&app);
    translator->setObjectName(kTranslatorName);
    if (!translator->load(file, folder)) {
        delete translator;
        log::Printf("No translation %s in %s", file.toStdString(), folder.toStdString());
        return;
    }
    QCoreApplication::installTranslator(translator);
}

}  // namespace

QStringList ShippedLanguages() {
    return {QStringLiteral("en"), QStringLiteral("fr"), QStringLiteral("es"), QStringLiteral("de")};
}

std::optional<QString> ShippedLanguage(const QString& code) {
    // Cuts at the first hyphen, then at the first underscore, then lowers the case: "de_AT"
    // becomes "de".
    const QString language = code.section(QLatin1Char('-'), 0, 0).section(QLatin1Char('_'), 0, 0).toLower();
    if (ShippedLanguages().contains(language)) return language;
    return std::nullopt;
}

LanguageChoice ChooseLanguage(const std::optional<QString>& commandLine, const std::optional<QString>& policy,
                              const QStringList& desktopLanguages) {
    LanguageChoice choice;
    // In order of precedence; pointers avoid copying the optionals, hence the double dereference
    // below.
    const std::pair<const std::optional<QString>*, const char*> asked[] = {{&commandLine, "the command line"},
                                                                           {&policy, "the administrator's policy"}};
    for (const auto& [code, source] : asked) {
        if (!code->has_value()) continue;
        if (auto language = ShippedLanguage(**code)) {
            choice.language = *language;
            choice.source = QString::fromLatin1(source);
            return choice;
        }
        // An unknown language does not end the search: the problem is noted and the next source is
        // tried. Unshipped desktop languages are passed over without a note.
        choice.problems.push_back(QStringLiteral("%1 asks for %2, which is not shipped").arg(source, **code));
    }
    for (const QString& code : desktopLanguages) {
        if (auto language = ShippedLanguage(code)) {
            choice.language = *language;
            choice.source = QStringLiteral("the desktop");
            return choice;
        }
    }
    choice.language = QStringLiteral("en");
    choice.source = QStringLiteral("the default");
    return choice;
}

void InstallTranslations(QCoreApplication& app, const QString& language) {
    static const bool initialised = (initTranslationResources(), true);
    (void)initialised;
    // Deleting a translator also takes it out of the application. The search returns a separate
    // list, so deleting while going through it is fine.
    for (QTranslator* old : app.findChildren<QTranslator*>(kTranslatorName, Qt::FindDirectChildrenOnly)) delete old;
    // Looked up last installed first: the language's own, then English for what it lacks.
    install(app, QStringLiteral("orvane_en"), QStringLiteral(":/i18n"));
    if (language != QLatin1String("en")) {
        // Qt's own texts: embedded where the platform has no copy of them (Windows), else the system's.
        const QString qtFile = QStringLiteral("qtbase_") + language;
        // The suffix is needed for this check; load() adds it by itself.
        const bool embedded = QFile::exists(QStringLiteral(":/i18n/") + qtFile + QStringLiteral(".qm"));
        install(app, qtFile, embedded ? QStringLiteral(":/i18n") : QLibraryInfo::path(QLibraryInfo::TranslationsPath));
        install(app, QStringLiteral("orvane_") + language, QStringLiteral(":/i18n"));
    }
    SetTranslateHook(&coreTranslation);
}

QString Translated(const char* context, const char* source, const char* disambiguation, int n) {
    QString text = QCoreApplication::translate(context, source, disambiguation, n);
    // Qt returns the source with the number filled in when it finds no translation. For "%n
    // critical alert(s)" and 1 that is "1 critical alert(s)"; a match means the English reading
    // must be made here. A negative n means the text is not counted.
    if (n >= 0 && text == QString::fromUtf8(source).replace(QLatin1String("%n"), QString::number(n))) {
        return QString::fromStdString(EnglishText(source, n));
    }
    return text;
}

}  // namespace orvane::ui
