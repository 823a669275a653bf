// Layouts that hold for any text: every window with a pseudo-translation (each text about 40 %
// longer, its letters accented) and right to left shows no clipped or overlapping text. For each
// visible label and button: its text needs no more room than it has, and no two siblings overlap.
// Runs on a 1280 x 800 screen; every window is saved as a picture in the artefacts folder.

#include <QDialog>
#include <QLabel>
#include <QLayout>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSplitterHandle>
#include <QTranslator>
#include <QtTest>

#include "base/translate.h"
#include "dashboard.h"
#include "login.h"
#include "takeover/critical_takeover.h"
#include "takeover/takeover_test_support.h"
#include "translation.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;

namespace {

// Every text about 40 % longer, with accented letters; what the program fills in (%1, %n), the
// shortcut marks (&) and line breaks stay as they are.
class PseudoTranslator final : public QTranslator {
public:
    // A QTranslator with no file loaded counts as empty, and Qt reports installing an empty one as
    // a failure.
    bool isEmpty() const override { return false; }
    // Swaps letters for accented ones, counts all letters and appends padding to match. "Open" has
    // 4 letters and becomes "Öpéñ ëë": (4 * 2 + 4) / 5 gives 2 characters of padding.
    QString translate(const char*, const char* source, const char*, int n) const override {
        static const QString plain = QStringLiteral("aceinouyACEINOUY");
        static const QString accented = QString::fromUtf8("àçéîñöûÿÀÇÉÎÑÖÛŸ");
        QString text = QString::fromUtf8(source);
        // Qt passes n = -1 for a text without a count, which keeps its "(s)". With a count,
        // "alert(s)" becomes "alert" for 1 and "alerts" for 0 or 2.
        if (n >= 0) text.replace(QStringLiteral("(s)"), n == 1 ? QString() : QStringLiteral("s"));  // as English
        QString out;
        int letters = 0;
        for (int i = 0; i < text.size(); ++i) {
            const QChar c = text[i];
            // Copies the mark and the character after it in one step. Otherwise the n of %n would
            // turn into ñ and the count would never be filled in.
            if (c == QLatin1Char('%') && i + 1 < text.size() && (text[i + 1].isDigit() || text[i + 1] == 'n')) {
                out += c;
                out += text[++i];
                continue;
            }
            const auto at = plain.indexOf(c);
            out += at >= 0 ? accented[at] : c;
            if (c.isLetter()) ++letters;
        }
        // A text of only digits, signs or placeholders, such as "%1", gets no padding.
        if (letters == 0) return out;
        // Longer by 40 % of the letters, in words that can wrap.
        QString padding;
        // The + 4 rounds up: 10 letters give 4 characters, 11 give 5. Every sixth one is a space,
        // so the padding comes in runs of at most five letters.
        for (int i = 0; i < (letters * 2 + 4) / 5; ++i) padding += (i % 6 == 5) ? QChar(' ') : QChar(0x00EB);
        return out + QStringLiteral(" ") + padding;
    }
};

// Reports success at once, so the lockdown steps reach alertCreatedDialog without a portal.
Result<void> acceptLockdown(const std::string&, std::int64_t, std::stop_token) {
    return {};
}

// Names a widget in a fault message by class, object name and the first 40 characters of its text,
// enough to find it in the saved picture.
QString nameOf(const QWidget* w) {
    QString name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += "#" + w->objectName();
    if (auto* label = qobject_cast<const QLabel*>(w)) name += " '" + label->text().left(40) + "'";
    if (auto* button = qobject_cast<const QAbstractButton*>(w)) name += " '" + button->text().left(40) + "'";
    return name;
}

// What does not fit in the window: texts cut off, and siblings drawn over each other.
QStringList layoutFaults(QWidget* window) {
    QStringList faults;
    // isVisibleTo() leaves out widgets on hidden pages. Child dialogs are windows of their own and
    // do not take room in this one.
    const auto visible = [window](const QWidget* w) { return w->isVisibleTo(window) && !w->isWindow(); };
    for (auto* label : window->findChildren<QLabel*>()) {
        if (!visible(label) || label->text().isEmpty()) continue;
        const QSize room = label->contentsRect().size();
        const QMargins margins = label->contentsMargins();
        // A wrapped label's height depends on the width it was given, so it is asked for that
        // width. Qt's hints include the contents margins but room does not, so they come off: a
        // hint of 120 px with margins of 4 on both sides needs 112.
        const int needHeight = label->wordWrap()
                                   ? label->heightForWidth(label->width()) - margins.top() - margins.bottom()
                                   : label->minimumSizeHint().height() - margins.top() - margins.bottom();
        const int needWidth = label->wordWrap() ? 0 : label->sizeHint().width() - margins.left() - margins.right();
        if (needWidth > room.width() || needHeight > room.height()) {
            faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                          .arg(nameOf(label))
                          .arg(needWidth)
                          .arg(needHeight)
                          .arg(room.width())
                          .arg(room.height());
        }
    }
    for (auto* button : window->findChildren<QAbstractButton*>()) {
        if (!visible(button) || button->text().isEmpty()) continue;
        // The text is also measured directly, without its shortcut marks, because a style's
        // minimum hint may be narrower than the text. The larger width counts.
        const QSize need = button->minimumSizeHint().expandedTo(
            QSize(button->fontMetrics().horizontalAdvance(button->text().remove('&')), 0));
        if (need.width() > button->width() || button->sizeHint().height() > button->height()) {
            faults << QStringLiteral("%1 needs %2x%3, has %4x%5")
                          .arg(nameOf(button))
                          .arg(std::max(need.width(), button->sizeHint().width()))
                          .arg(button->sizeHint().height())
                          .arg(button->width())
                          .arg(button->height());
        }
    }
    // Only children of the same parent are compared, since their geometries share one coordinate
    // system. The window comes first because findChildren() does not return it.
    QList<QWidget*> parents{window};
    parents += window->findChildren<QWidget*>();
    for (QWidget* parent : parents) {
        if (parent != window && !visible(parent)) continue;
        QList<QWidget*> children;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            // A splitter's handle is a thin grip without text; right to left, Qt lays it over the
            // edge of its neighbour.
            if (w != nullptr && visible(w) && !w->geometry().isEmpty() && !qobject_cast<QSplitterHandle*>(w)) {
                children << w;
            }
        }
        for (int i = 0; i < children.size(); ++i) {
            for (int j = i + 1; j < children.size(); ++j) {
                // Neighbours that merely touch are fine: x ranges 0 to 99 and 100 to 199 share no
                // pixel, so the intersection is empty.
                const QRect common = children[i]->geometry().intersected(children[j]->geometry());
                if (common.width() > 0 && common.height() > 0) {
                    faults << QStringLiteral("%1 and %2 overlap").arg(nameOf(children[i]), nameOf(children[j]));
                }
            }
        }
    }
    return faults;
}

// Can be called again on a window already showing, as after a new status text or a resize, to
// bring its layout up to date before measuring.
void settle(QWidget* window) {
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window));
    // A changed text asks its parent's layout again, one level of nested widgets per pass.
    for (int pass = 0; pass < 20; ++pass) {
        // Layout requests go first, so that the resizes and further requests they cause are
        // handled by processEvents() and the next pass.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        QCoreApplication::processEvents();
    }
}

}  // namespace

// Each data row sets one language and direction, then walks through sign-in, dashboard, lockdown
// dialogs and takeover. Every window is settled, saved and measured in turn, and the faults are
// judged together at the end.
class LayoutTextTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        // A failure here skips all rows: on another screen size the windows could get different
        // room.
        QCOMPARE(QGuiApplication::primaryScreen()->size(), QSize(1280, 800));
    }
    // Translators and layout direction belong to the whole application and would carry over into
    // the next row. The dashboard goes first, so it is not translated again on its way out.
    // Removing m_pseudo is harmless in rows that never installed it.
    void cleanup() {
        m_dashboard.reset();
        QCoreApplication::removeTranslator(&m_pseudo);
        InstallTranslations(*qApp, "en");
        QGuiApplication::setLayoutDirection(Qt::LeftToRight);
    }

    void windowsHoldTheirTexts_data() {
        QTest::addColumn<QString>("language");  // "pseudo": the pseudo-translation
        QTest::addColumn<bool>("rightToLeft");
        QTest::newRow("pseudo") << "pseudo" << false;
        QTest::newRow("pseudoRightToLeft") << "pseudo" << true;
        for (const QString& language : ShippedLanguages()) {
            QTest::newRow(qPrintable(language)) << language << false;
        }
    }

    void windowsHoldTheirTexts() {
        QFETCH(QString, language);
        QFETCH(bool, rightToLeft);
        const QString run = QString(QTest::currentDataTag());
        if (language == "pseudo") {
            InstallTranslations(*qApp, "en");
            // Qt asks the translator installed last first, so this one must follow
            // InstallTranslations() to take precedence.
            QCoreApplication::installTranslator(&m_pseudo);
        } else {
            InstallTranslations(*qApp, language);
        }
        // Set before any window is created, so that each is laid out in this direction from the
        // start.
        if (rightToLeft) QGuiApplication::setLayoutDirection(Qt::RightToLeft);
        QStringList faults;
        const auto check = [&](QWidget* window, const QString& name) {
            settle(window);
            // The picture is saved before measuring, so it exists for windows with faults too, for
            // example layout-pseudo-sign-in.png.
            test::SaveArtifact(window, QStringLiteral("layout-%1-%2.png").arg(run, name));
            for (const QString& fault : layoutFaults(window)) faults << name + ": " + fault;
        };

        LoginWindow login([](const QString&, const QString&) {});
        check(&login, "sign-in");
        // The message goes through Translate(), so it grows with the pseudo-translation like the
        // window's own texts.
        login.setStatus(QString::fromStdString(
            Translate("StatusWords", "Sign-in failed: the email address or password was not accepted.")));
        check(&login, "sign-in-failed");
        login.close();

        m_dashboard = Start(qApp, &acceptLockdown);
        QWidget* window = m_dashboard->Window();
        for (const QSize size : {QSize(1050, 700), QSize(700, 700)}) {
            window->resize(size);
            // The first round ends on the alerts page, so each width has to choose its page again.
            m_dashboard->showDashboard();
            check(window, QStringLiteral("dashboard-%1").arg(size.width()));
            // Longer words wrap: the window still narrows to the width asked.
            if (window->width() > size.width()) {
                faults << QStringLiteral("dashboard: %1 px wide where %2 was asked")
                              .arg(window->width())
                              .arg(size.width());
            }
            m_dashboard->showSettings();
            check(window, QStringLiteral("settings-%1").arg(size.width()));
            m_dashboard->SetPortalStatus(Error{"Couldn't connect to server", ErrorKind::Unreachable});
            m_dashboard->showAlerts();
            check(window, QStringLiteral("alerts-offline-%1").arg(size.width()));
            // Clears the error, so that the second round measures the dashboard and settings
            // without it.
            m_dashboard->SetPortalStatus(std::nullopt);
        }

        m_dashboard->showLockdownDialog();
        // Looked up directly after the call, so showLockdownDialog() has to return while its
        // dialog is still open.
        auto* reason = window->findChild<QDialog*>("lockdownReasonDialog");
        QVERIFY(reason != nullptr);
        check(reason, "lockdown-reason");
        reason->findChild<QRadioButton*>("reason-Student")->setChecked(true);
        QTest::mouseClick(reason->findChild<QPushButton*>("continueButton"), Qt::LeftButton);
        // The message boxes appear through the event loop, so each is waited for before it is
        // measured or clicked.
        QTRY_VERIFY(test::VisibleMessageBox("confirmCriticalDialog") != nullptr);
        QMessageBox* confirm = test::VisibleMessageBox("confirmCriticalDialog");
        check(confirm, "lockdown-confirm");
        confirm->button(QMessageBox::Yes)->click();
        QTRY_VERIFY(test::VisibleMessageBox("alertCreatedDialog") != nullptr);
        check(test::VisibleMessageBox("alertCreatedDialog"), "lockdown-created");
        test::VisibleMessageBox("alertCreatedDialog")->close();

        CriticalTakeover takeover(std::make_unique<test::RecordingAlarm>(std::make_shared<test::AlarmRecord>()),
                                  TakeoverSettings{0ms});
        takeover.showAlert(1, test::CriticalItem("Fire in Block C", test::Utc(2024, 3, 5, 14, 7)));
        takeover.showAlert(2, test::CriticalItem("Intruder near the north gate", test::Utc(2024, 3, 5, 14, 9)));
        // Measuring waits until both alerts are in the list; with fewer rows the takeover would be
        // checked with less text than intended.
        QTRY_COMPARE(takeover.windows().front()->alertList()->model()->rowCount(), 2);
        check(takeover.windows().front(), "takeover");
        takeover.acknowledge();

        // Checked last, so that one fault does not hide those in later windows.
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join("\n")));
    }

private:
    // Qt does not take ownership of an installed translator, so it must live until cleanup() has
    // removed it.
    PseudoTranslator m_pseudo;
    std::unique_ptr<Dashboard> m_dashboard;
};

QTEST_MAIN(LayoutTextTest)
#include "layout_text_test.moc"
