// The toolkit's messages reach the client's log in its one form: the time, then "Qt <kind>", the
// category when there is one, and the text escaped as every logged text is.
#include <unistd.h>

#include <QLoggingCategory>
#include <QtTest>

#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"
#include "toolkit_messages.h"

using namespace orvane;

namespace {

// Each data row logs one message with Qt's own macros and reads it back twice: from the lines
// LogCapture holds, and from a file that takes the place of standard error. initTestCase() sets up
// the routing once, before the first row. Both captures must exist before the message is logged,
// and reading captured.lines() ends the redirection, so it comes last.
Q_LOGGING_CATEGORY(multimediaCategory, "qt.multimedia.fake")

// What the process writes to standard error while this lives.
class StandardErrorLines {
public:
    StandardErrorLines() : m_path(m_dir.path() / "stderr.txt") {
        // Text buffered earlier must go to the old standard error, not into the file. dup keeps
        // that old descriptor so that restore() can put it back.
        std::fflush(stderr);
        m_saved = ::dup(STDERR_FILENO);
        m_file = std::fopen(m_path.c_str(), "w");
        ::dup2(::fileno(m_file), STDERR_FILENO);
    }
    // A copy would close the same descriptor and the same FILE a second time.
    StandardErrorLines(const StandardErrorLines&) = delete;
    StandardErrorLines& operator=(const StandardErrorLines&) = delete;
    ~StandardErrorLines() { restore(); }

    // Restoring first flushes what is still buffered into the file, so it is complete when read;
    // anything logged later is not in it.
    std::vector<std::string> lines() {
        restore();
        std::ifstream in(m_path);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

private:
    void restore() {
        // m_file doubles as the mark that the redirection is on: after lines() has restored, the
        // destructor's call returns here.
        if (m_file == nullptr) return;
        // Must precede dup2, or buffered text would land in the real standard error.
        std::fflush(stderr);
        ::dup2(m_saved, STDERR_FILENO);
        ::close(m_saved);
        std::fclose(m_file);
        m_file = nullptr;
    }

    // Declared before m_path, which is built from it.
    test::TempDir m_dir;
    std::filesystem::path m_path;
    int m_saved = -1;
    std::FILE* m_file = nullptr;
};

}  // namespace

class ToolkitMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { ui::RouteToolkitMessagesToLog(); }

    void reachTheLogWithItsPrefix_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("categorised");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("line");
        QTest::newRow("warning") << int(QtWarningMsg) << false << "No audio device detected"
                                 << "Qt warning: No audio device detected";
        QTest::newRow("a module's category")
            << int(QtWarningMsg) << true << "PulseAudioService: pa_context_connect() failed"
            << "Qt warning (qt.multimedia.fake): PulseAudioService: pa_context_connect() failed";
        QTest::newRow("critical") << int(QtCriticalMsg) << false << "QXcbConnection: XCB error"
                                  << "Qt critical: QXcbConnection: XCB error";
        // A message with a line break cannot forge a second line of the log.
        QTest::newRow("line break escaped")
            << int(QtWarningMsg) << false << "first\n2024/03/05 14:07:09 Session validated"
            << "Qt warning: first\\n2024/03/05 14:07:09 Session validated";
    }
    void reachTheLogWithItsPrefix() {
        QFETCH(int, kind);
        QFETCH(bool, categorised);
        QFETCH(QString, text);
        QFETCH(QString, line);
        const QByteArray bytes = text.toUtf8();
        std::vector<std::string> written;
        {
            StandardErrorLines captured;
            test::LogCapture capture;
            if (kind == QtCriticalMsg) {
                // The text is passed as an argument, so a percent sign in it is not read as a
                // format.
                qCritical("%s", bytes.constData());
            } else if (categorised) {
                qCWarning(multimediaCategory, "%s", bytes.constData());
            } else {
                qWarning("%s", bytes.constData());
            }
            QCOMPARE(capture.lines(), std::vector<std::string>{line.toStdString()});
            written = captured.lines();
        }
        // Standard error gets that one line, after the time, and nothing else.
        QCOMPARE(written.size(), std::size_t{1});
        // regex_match needs the whole line to fit, so nothing may stand before the time; group 1
        // is all that follows it.
        const std::regex timed(R"(\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2} (.*))");
        std::smatch match;
        QVERIFY2(std::regex_match(written[0], match, timed), written[0].c_str());
        QCOMPARE(match[1].str(), line.toStdString());
    }
};

QTEST_MAIN(ToolkitMessagesTest)
#include "toolkit_messages_test.moc"
