// The windows in each shipped language: the sign-in window, the status words made in the core, the
// takeover and the lockdown dialogs show that language's words (and the toolkit's own buttons too),
// counted words read right at 1 and 1000, a text no translation has stays English, never empty,
// and the language is chosen from the command line, the administrator's policy and the desktop.

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QtTest>

#include "base/translate.h"
#include "dashboard.h"
#include "login.h"
#include "monitoring/notification_burst.h"
#include "session/status_words.h"
#include "takeover/critical_takeover.h"
#include "takeover/takeover_test_support.h"
#include "translation.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;

namespace {

// The tests install a language on the application, build the windows afresh and read their texts,
// finding widgets by object names, which stay the same in every language. The installed language
// and m_dashboard outlive a single check, so cleanup() resets both. acceptLockdown is handed to
// Start() as the lockdown action and reports success without doing anything. The choice of
// language is tested apart from this, on ChooseLanguage()'s result alone, with nothing installed.
Result<void> acceptLockdown(const std::string&, std::int64_t, std::stop_token) {
    return {};
}

}  // namespace

class TranslationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { test::InstallPortalTheme(); }
    // Qt Test runs this after each data row too, also when a check has failed and left the row
    // early. The dashboard goes before the language changes back to English.
    void cleanup() {
        m_dashboard.reset();
        InstallTranslations(*qApp, "en");
    }

    void windowsSpeakTheLanguage_data() {
        QTest::addColumn<QString>("language");
        // windowsSpeakTheLanguage() reads these lists by position, so every row must keep the
        // order given beside each column.
        QTest::addColumn<QStringList>("signIn");    // title, button, email placeholder, password placeholder
        QTest::addColumn<QStringList>("status");    // connected headline, refused sign-in prefix, storage locked start
        // The last entry is a piece of the time shown for 5 March 2024, 14:07. It holds the month,
        // the year and the joining word, but neither the day nor the clock time.
        QTest::addColumn<QStringList>("takeover");  // 1 alert, 1000 alerts, button, title, the time
        QTest::addColumn<QStringList>("lockdown");  // dialog title, Continue, Intruder, the toolkit's Yes
        QTest::addColumn<QStringList>("summary");   // 1 more, 1000 more

        // The ampersand in "&Yes" marks the keyboard shortcut and is part of what text() returns,
        // so the expected words carry it. The refused sign-in prefix ends in a space because the
        // portal's words are appended to it directly.
        QTest::newRow("en") << "en" << QStringList{"Orvane - Login", "Sign In", "Email address", "Password"}
                            << QStringList{"Connected to Pellicor", "Sign-in failed: ", "Secure storage is locked"}
                            << QStringList{"1 critical alert", "1000 critical alerts", "Acknowledge",
                                           "Orvane - CRITICAL alert", "Mar 2024 at "}
                            << QStringList{"Activate Lockdown", "Continue", "Intruder", "&Yes"}
                            << QStringList{"1 more new alert", "1000 more new alerts"};
        QTest::newRow("fr") << "fr"
                            << QStringList{"Orvane - Connexion", "Se connecter", "Adresse e-mail", "Mot de passe"}
                            << QStringList{"Connecté à Pellicor",
                                           "Échec de la connexion : ", "Le stockage sécurisé est verrouillé"}
                            << QStringList{"1 alerte critique", "1000 alertes critiques", "Accuser réception",
                                           "Orvane - Alerte CRITIQUE", "mars 2024 à "}
                            << QStringList{"Déclencher le confinement", "Continuer", "Intrus", "&Oui"}
                            << QStringList{"1 autre nouvelle alerte", "1000 autres nouvelles alertes"};
        QTest::newRow("es") << "es"
                            << QStringList{"Orvane - Inicio de sesión", "Iniciar sesión", "Correo electrónico",
                                           "Contraseña"}
                            << QStringList{"Conectado a Pellicor",
                                           "Error al iniciar sesión: ", "El almacenamiento seguro está bloqueado"}
                            << QStringList{"1 alerta crítica", "1000 alertas críticas", "Acusar recibo",
                                           "Orvane - Alerta CRÍTICA", "mar 2024 a las "}
                            << QStringList{"Activar confinamiento", "Continuar", "Intruso", "&Sí"}
                            << QStringList{"1 alerta nueva más", "1000 alertas nuevas más"};
        // German shows why both counts are needed: adjective and noun change together, from "1
        // kritischer Alarm" to "1000 kritische Alarme".
        QTest::newRow("de") << "de" << QStringList{"Orvane - Anmeldung", "Anmelden", "E-Mail-Adresse", "Passwort"}
                            << QStringList{"Mit Pellicor verbunden",
                                           "Anmeldung fehlgeschlagen: ", "Der sichere Speicher ist gesperrt"}
                            << QStringList{"1 kritischer Alarm", "1000 kritische Alarme", "Quittieren",
                                           "Orvane - KRITISCHER Alarm", "März 2024 um "}
                            << QStringList{"Abriegelung auslösen", "Weiter", "Eindringling", "&Ja"}
                            << QStringList{"1 weiterer neuer Alarm", "1000 weitere neue Alarme"};
    }

    void windowsSpeakTheLanguage() {
        QFETCH(QString, language);
        QFETCH(QStringList, signIn);
        QFETCH(QStringList, status);
        QFETCH(QStringList, takeover);
        QFETCH(QStringList, lockdown);
        QFETCH(QStringList, summary);
        // Comes before any window is built, so that each one is created with this language in
        // place.
        InstallTranslations(*qApp, language);

        LoginWindow login([](const QString&, const QString&) {});
        QCOMPARE(login.windowTitle(), signIn[0]);
        QCOMPARE(login.findChild<QPushButton*>("signInButton")->text(), signIn[1]);
        QCOMPARE(login.findChild<QLineEdit*>("emailEntry")->placeholderText(), signIn[2]);
        QCOMPARE(login.findChild<QLineEdit*>("passwordEntry")->placeholderText(), signIn[3]);

        // The core's words come through its hook; the portal's own words come as it sent them.
        QCOMPARE(QString::fromStdString(ConnectionStatusWords(std::nullopt, std::nullopt, 10s).headline), status[0]);
        // The "%1" belongs to the portal's message and must survive. Code that filled placeholders
        // after inserting the message would damage it; in English the result is "Sign-in failed:
        // Wrong password (%1)".
        QCOMPARE(QString::fromStdString(SignInFailureText(Error{"Wrong password (%1)", ErrorKind::Refused})),
                 status[1] + "Wrong password (%1)");
        // Only the beginning is compared; whatever follows it is left open.
        QVERIFY(QString::fromStdString(StorageWaitText(Error{"", ErrorKind::Locked})).startsWith(status[2]));

        CriticalTakeover alarm(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                               TakeoverSettings{0ms});
        alarm.showAlert(1, test::CriticalItem("Fire in Block C", test::Utc(2024, 3, 5, 14, 7)));
        TakeoverWindow* window = alarm.windows().front();
        QCOMPARE(window->countLabel()->text(), takeover[0]);
        // The plural is looked up directly, so the test need not raise 1000 alerts; the label
        // above covers the singular in a real window.
        QCOMPARE(Translated("orvane::ui::TakeoverWindow", "%n critical alert(s)", nullptr, 1000), takeover[1]);
        QCOMPARE(window->acknowledgeButton()->text(), takeover[2]);
        QCOMPARE(window->windowTitle(), takeover[3]);
        // The portal's title is never translated; the program's words around it are.
        const QString shown = window->alertList()->model()->index(0, 0).data().toString();
        // The title must be followed at once by a line break, so an addition to the title's own
        // line would fail here too.
        QVERIFY2(shown.startsWith("Fire in Block C\n"), qPrintable(shown));
        QVERIFY2(shown.contains(takeover[4]), qPrintable(shown));

        QCOMPARE(QString::fromStdString(SummaryNotification(1, true).title), summary[0]);
        QCOMPARE(QString::fromStdString(SummaryNotification(1000, true).title), summary[1]);

        // Held in the member rather than a local, so that cleanup() destroys it even when a check
        // below returns early.
        m_dashboard = Start(qApp, &acceptLockdown);
        m_dashboard->showLockdownDialog();
        auto* reason = m_dashboard->Window()->findChild<QDialog*>("lockdownReasonDialog");
        QVERIFY(reason != nullptr);
        QCOMPARE(reason->windowTitle(), lockdown[0]);
        QCOMPARE(reason->findChild<QPushButton*>("continueButton")->text(), lockdown[1]);
        auto* intruder = reason->findChild<QRadioButton*>("reason-Intruder");
        QCOMPARE(intruder->text(), lockdown[2]);
        // The label changes with the language but this property does not: in French the button
        // reads "Intrus" and still carries "Intruder".
        QCOMPARE(intruder->property("reason").toString(), QString("Intruder"));  // what the portal is sent
        // The reason is picked before Continue is clicked, because the confirmation is then
        // expected to name it.
        intruder->setChecked(true);
        QTest::mouseClick(reason->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        // Runs the event loop until the box shows or the wait times out. On a timeout the test
        // ends here, so the pointer fetched next is not null when it is used.
        QTRY_VERIFY(test::VisibleMessageBox("confirmCriticalDialog") != nullptr);
        QMessageBox* confirm = test::VisibleMessageBox("confirmCriticalDialog");
        // The confirmation must name the reason by its translated label, not by the fixed value
        // meant for the portal.
        QVERIFY2(confirm->text().contains(lockdown[2]), qPrintable(confirm->text()));
        // This button's word comes from Qt's own translations, so it shows that those are
        // installed along with the program's.
        QCOMPARE(confirm->button(QMessageBox::Yes)->text(), lockdown[3]);
        // Answering No closes the box before cleanup() destroys the dashboard.
        confirm->button(QMessageBox::No)->click();
    }

    // A text that a language's file lacks is shown in English, counted forms included; never empty.
    void aMissingTranslationFallsBackToEnglish() {
        for (const QString& language : ShippedLanguages()) {
            InstallTranslations(*qApp, language);
            QCOMPARE(Translated("orvane::ui::LoginWindow", "A text no file has"), QString("A text no file has"));
            // The fallback must still handle the count: neither "%n" nor "(s)" may remain, so 1
            // gives "1 spare key" and 1000 gives "1000 spare keys".
            QCOMPARE(Translated("orvane::ui::LoginWindow", "%n spare key(s)", nullptr, 1), QString("1 spare key"));
            QCOMPARE(Translated("orvane::ui::LoginWindow", "%n spare key(s)", nullptr, 1000),
                     QString("1000 spare keys"));
            // Translate() is the core's way to a translation and works on std::string; it must
            // fall back just as Translated() does.
            QCOMPARE(QString::fromStdString(Translate("StatusWords", "Not in any file")), QString("Not in any file"));
        }
        // A language that is not shipped installs English alone.
        InstallTranslations(*qApp, "it");
        // Whichever language the loop installed last must be gone by now, or its word for the
        // button would show.
        LoginWindow login([](const QString&, const QString&) {});
        QCOMPARE(login.findChild<QPushButton*>("signInButton")->text(), QString("Sign In"));
    }

    // Every label and button of the sign-in window and the dashboard says something in every
    // shipped language.
    void noTextIsEmptyInAnyLanguage() {
        for (const QString& language : ShippedLanguages()) {
            InstallTranslations(*qApp, language);
            LoginWindow login([](const QString&, const QString&) {});
            m_dashboard = Start(qApp, &acceptLockdown);
            for (QWidget* root : std::initializer_list<QWidget*>{&login, m_dashboard->Window()}) {
                for (auto* button : root->findChildren<QAbstractButton*>()) {
                    // The sign-in window is never shown here, so isVisible() would be false for
                    // all its buttons; isVisibleTo() asks whether the button would show if the
                    // window did. A button with an icon may have no text.
                    if (button->isVisibleTo(root) && button->icon().isNull()) {
                        QVERIFY2(!button->text().isEmpty(), qPrintable(language + ": " + button->objectName()));
                    }
                }
                for (auto* label : root->findChildren<QLabel*>()) {
                    // Labels with a picture need no words, and statusLabel is exempt by name.
                    // Trimming makes a label of blanks count as empty.
                    if (label->isVisibleTo(root) && label->pixmap().isNull() && label->objectName() != "statusLabel") {
                        QVERIFY2(!label->text().trimmed().isEmpty(),
                                 qPrintable(language + ": " + label->objectName() + " in " + root->objectName()));
                    }
                }
            }
            // Without this, the next Start() would build a second dashboard while the old one
            // still lived, since the assignment frees the old one only afterwards.
            m_dashboard.reset();
        }
    }

    void theLanguageIsChosenInOrder_data() {
        QTest::addColumn<QString>("commandLine");  // "" for none
        QTest::addColumn<QString>("policy");
        QTest::addColumn<QStringList>("desktop");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("problems");

        QTest::newRow("desktop") << ""
                                 << "" << QStringList{"de-AT", "en-US"} << "de"
                                 << "the desktop" << 0;
        // The desktop's order decides, not the closeness of the match: "es-MX" comes before "fr"
        // and wins through its base language, although "fr" matches exactly.
        QTest::newRow("desktopsFirstShipped") << ""
                                              << "" << QStringList{"it-IT", "es-MX", "fr"} << "es"
                                              << "the desktop" << 0;
        // A desktop language that is not shipped is passed over without counting as a problem.
        QTest::newRow("nothingShipped") << ""
                                        << "" << QStringList{"ja-JP"} << "en"
                                        << "the default" << 0;
        QTest::newRow("policyOverDesktop") << ""
                                           << "fr" << QStringList{"de-DE"} << "fr"
                                           << "the administrator's policy" << 0;
        // Case does not matter: "ES" gives "es".
        QTest::newRow("commandLineOverPolicy") << "ES"
                                               << "fr" << QStringList{"de-DE"} << "es"
                                               << "the command line" << 0;
        // An underscore separates the region as well as a hyphen does, so "de_CH" gives "de".
        QTest::newRow("commandLineRegion") << "de_CH"
                                           << "" << QStringList{} << "de"
                                           << "the command line" << 0;
        // Two requests fail, "it" from the command line and "pt-BR" from the policy. Each adds one
        // problem, and the desktop's "fr-CA" then gives "fr".
        QTest::newRow("unshippedAskedFallsThrough") << "it"
                                                    << "pt-BR" << QStringList{"fr-CA"} << "fr"
                                                    << "the desktop" << 2;
    }

    void theLanguageIsChosenInOrder() {
        QFETCH(QString, commandLine);
        QFETCH(QString, policy);
        QFETCH(QStringList, desktop);
        QFETCH(QString, language);
        QFETCH(QString, source);
        QFETCH(int, problems);
        // The table writes an absent choice as an empty text, while ChooseLanguage() expects
        // nullopt for it.
        const auto given = [](const QString& code) {
            return code.isEmpty() ? std::nullopt : std::optional<QString>(code);
        };
        const LanguageChoice choice = ChooseLanguage(given(commandLine), given(policy), desktop);
        QCOMPARE(choice.language, language);
        QCOMPARE(choice.source, source);
        // Only the number of problems is checked, not their wording.
        QCOMPARE(choice.problems.size(), problems);
    }

private:
    std::unique_ptr<Dashboard> m_dashboard;
};

QTEST_MAIN(TranslationTest)
#include "translation_test.moc"
