// The alarm tone as heard: runs inside with-pulse.sh, whose null sink's monitor is recorded with
// parec while the takeover shows and after it is acknowledged, and measured with sox.

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "takeover/critical_takeover.h"
#include "takeover_test_support.h"
#include "test_support.h"
#include "ui_test_support.h"

using namespace orvane;
using namespace orvane::ui;
using namespace std::chrono_literals;

namespace {

// Checks the alarm by ear, so to speak: plays it through a CriticalTakeover and compares how loud
// the sink's monitor is while an alert shows, after it is acknowledged, and while a second
// takeover shows. record() does each measurement and returns loudness and length together, because
// a low loudness means silence only if enough sound was captured. initTestCase() must have found
// the monitor's name first, and the recordings reuse one file in turn.
struct Recording {
    double rms = 0;
    double seconds = 0;
};

// Records `seconds` of sound from the monitor as it arrives (the event loop running meanwhile),
// giving up after `limit`, and measures it with sox.
Recording record(const QString& monitor, const QString& file, double seconds, std::chrono::milliseconds limit) {
    // 44100 mono samples of 2 bytes, 88200 bytes a second, so 0.5 s is 44100 bytes. The rate,
    // sample format and channel count given to parec and sox must change together with it.
    constexpr int kBytesPerSecond = 44100 * 2;
    const auto wanted = static_cast<qint64>(seconds * kBytesPerSecond);
    QProcess parec;
    parec.start("parec", {"--latency-msec=20", "--process-time-msec=10", "-d", monitor, "--raw", "--format=s16le",
                          "--rate=44100", "--channels=1"});
    if (!parec.waitForStarted(5000)) qFatal("parec did not start");
    QByteArray sound;
    QElapsedTimer clock;
    clock.start();
    // Running into the limit is no error here: the caller sees it as a `seconds` below what it
    // asked for.
    while (sound.size() < wanted && clock.elapsed() < limit.count()) {
        QTest::qWait(10);
        sound += parec.readAllStandardOutput();
    }
    parec.terminate();
    if (!parec.waitForFinished(5000)) parec.kill();
    // The last read can bring more than was wanted; the surplus is cut.
    sound.truncate(std::min(sound.size(), wanted));
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(sound) != sound.size()) qFatal("cannot write the recording");
    out.close();

    Recording result;
    // Nothing arrived: both figures stay 0, and sox is not run on an empty file.
    if (sound.isEmpty()) return result;
    QProcess sox;
    // Raw samples carry no header, so sox must be told their format. Its stat report goes to
    // standard error, which is what is read below.
    sox.start("sox", {"-t", "raw", "-r", "44100", "-e", "signed-integer", "-b", "16", "-c", "1", file, "-n", "stat"});
    sox.waitForFinished(10000);
    const QString stat = QString::fromUtf8(sox.readAllStandardError());
    const auto rms = QRegularExpression(R"(RMS\s+amplitude:\s+([0-9.]+))").match(stat);
    const auto length = QRegularExpression(R"(Length \(seconds\):\s+([0-9.]+))").match(stat);
    if (!rms.hasMatch() || !length.hasMatch()) qFatal("sox stat gave no figures: %s", qPrintable(stat));
    result.rms = rms.captured(1).toDouble();
    result.seconds = length.captured(1).toDouble();
    return result;
}

}  // namespace

class TakeoverSoundTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        test::InstallPortalTheme();
        m_monitor = qEnvironmentVariable("ORVANE_TEST_MONITOR");
        QVERIFY2(!m_monitor.isEmpty(), "run through tests/support/with-pulse.sh");
    }

    void alarmSoundsWhileShownAndStopsWhenAcknowledged() {
        test::LogCapture log;
        test::TempDir dir;
        const QString file = QString::fromStdString((dir.path() / "alarm.raw").string());
        CriticalTakeover takeover(NewAlarmSound(), TakeoverSettings{100ms});
        takeover.showAlert(1, test::CriticalItem("Intruder", test::Utc(2024, 3, 5, 9, 0)));
        QVERIFY(QTest::qWaitForWindowExposed(takeover.windows().front()));

        // Recorded after two rounds of the 0.6 s tone: it sounds only if it loops.
        QTest::qWait(1300);
        const Recording shown = record(m_monitor, file, 1.0, 5000ms);
        qInfo("while shown: RMS %.4f over %.2f s", shown.rms, shown.seconds);
        QVERIFY2(shown.seconds > 0.99, "too little was recorded while the alarm played");
        QVERIFY2(shown.rms > 0.05, qPrintable(QString::number(shown.rms)));

        takeover.acknowledge();
        QTest::qWait(300);
        const Recording after = record(m_monitor, file, 1.0, 5000ms);
        qInfo("after acknowledging: RMS %.4f over %.2f s", after.rms, after.seconds);
        // Without this check an empty recording, whose RMS is 0, would pass for silence.
        QVERIFY2(after.seconds > 0.99, "too little was recorded after acknowledging");
        QVERIFY2(after.rms < 0.001, qPrintable(QString::number(after.rms)));
        QVERIFY(!log.contains("No audio device"));
        QVERIFY(log.contains("Alert 1 acknowledged"));

        // A second takeover sounds again.
        takeover.showAlert(2, test::CriticalItem("Fire", test::Utc(2024, 3, 5, 9, 30)));
        QTest::qWait(300);
        const Recording again = record(m_monitor, file, 0.5, 5000ms);
        qInfo("second takeover: RMS %.4f over %.2f s", again.rms, again.seconds);
        QVERIFY2(again.rms > 0.05, qPrintable(QString::number(again.rms)));
        takeover.acknowledge();
    }

private:
    QString m_monitor;
};

QTEST_MAIN(TakeoverSoundTest)
#include "takeover_sound_test.moc"
