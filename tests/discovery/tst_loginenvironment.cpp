#include "discovery/loginenvironment.h"
#include "support/manualclock.h"
#include "support/processfiles.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <utility>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

using ProcessFiles::writeFile;

namespace {

std::optional<QByteArray> valueIn(const std::optional<QList<QByteArray>>& entries, const QByteArray& name)
{
    if (!entries)
        return std::nullopt;
    for (const QByteArray& entry : *entries) {
        if (entry.startsWith(QByteArray(name + '=')))
            return entry.sliced(name.size() + 1);
    }
    return std::nullopt;
}

} // namespace

class TestLoginEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();

    void failedReadWaitsBeforeTheNext();
    void readAgainWhenAStartupFileChanges();
    void filesTheStartupFilesNameAreWatched();
    void readWithTheLaunchsTerminal();

private:
    QString m_profile;
};

void TestLoginEnvironment::init()
{
    m_profile = QDir::homePath() + u"/.profile"_s;
    QFile::remove(QDir::homePath() + u"/.config/myenv.sh"_s);
}

// A login shell that fails or hangs is not run again on every call, only after a while or once its files change.
void TestLoginEnvironment::failedReadWaitsBeforeTheNext()
{
    ManualClock clock;
    LoginShellEnvironment environment(u"/bin/dash"_s, 1s, &clock);

    QVERIFY(writeFile(m_profile, "exit 1\n"));
    QCOMPARE(environment.environment(std::nullopt), std::nullopt);
    QCOMPARE(environment.reads(), 1);
    QCOMPARE(environment.environment(std::nullopt), std::nullopt);
    QCOMPARE(environment.reads(), 1);

    // Once the wait is over it is tried again, and waits longer after a second failure.
    clock.advance(std::chrono::milliseconds(LoginShellEnvironment::firstRetry).count());
    QCOMPARE(environment.environment(std::nullopt), std::nullopt);
    QCOMPARE(environment.reads(), 2);
    clock.advance(std::chrono::milliseconds(LoginShellEnvironment::firstRetry).count());
    QCOMPARE(environment.environment(std::nullopt), std::nullopt);
    QCOMPARE(environment.reads(), 2);

    // A start-up file mended is read at once.
    QVERIFY(writeFile(m_profile, "echo hello\nexport MYTOOL_DIR=/opt/one\n"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/one"));
    QCOMPARE(environment.reads(), 3);
}

// What was read stays while the files stay, and is read again when one of them changes.
void TestLoginEnvironment::readAgainWhenAStartupFileChanges()
{
    LoginShellEnvironment environment(u"/bin/dash"_s, 5s);
    QVERIFY(writeFile(m_profile, "export MYTOOL_DIR=/opt/v2\n"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/v2"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/v2"));
    QCOMPARE(environment.reads(), 1);

    QVERIFY(writeFile(m_profile, "export MYTOOL_DIR=/opt/v3\n"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/v3"));
    QCOMPARE(environment.reads(), 2);

    // A file that fails after a good read is not taken for the last good one.
    QVERIFY(writeFile(m_profile, "exit 1\n"));
    QCOMPARE(environment.environment(std::nullopt), std::nullopt);
}

// A file a start-up file sources by a plain path is watched too, also before it is there.
void TestLoginEnvironment::filesTheStartupFilesNameAreWatched()
{
    const QString named = QDir::homePath() + u"/.config/myenv.sh"_s;
    QVERIFY(QDir().mkpath(QFileInfo(named).path()));
    QVERIFY(writeFile(m_profile, "[ -f \"$HOME/.config/myenv.sh\" ] && . \"$HOME/.config/myenv.sh\"\n"));
    LoginShellEnvironment environment(u"/bin/dash"_s, 5s);
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), std::nullopt);

    QVERIFY(writeFile(named, "export MYTOOL_DIR=/opt/named\n"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/named"));
    QVERIFY(writeFile(named, "export MYTOOL_DIR=/opt/named-again\n"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "MYTOOL_DIR"), QByteArray("/opt/named-again"));
    QCOMPARE(environment.reads(), 3);
}

// Start-up files set some values by the terminal, as dircolors does: each terminal is read with its own TERM, and
// without one where it has none.
void TestLoginEnvironment::readWithTheLaunchsTerminal()
{
    QVERIFY(writeFile(m_profile, "export SEEN_TERM=\"term:${TERM-none}\"\n"));
    qputenv("TERM", "dumb");
    LoginShellEnvironment environment(u"/bin/dash"_s, 5s);
    QCOMPARE(valueIn(environment.environment(u"xterm-256color"_s), "SEEN_TERM"), QByteArray("term:xterm-256color"));
    QCOMPARE(valueIn(environment.environment(u"tmux-256color"_s), "SEEN_TERM"), QByteArray("term:tmux-256color"));
    QCOMPARE(valueIn(environment.environment(std::nullopt), "SEEN_TERM"), QByteArray("term:none"));
    QCOMPARE(environment.reads(), 3);
    QCOMPARE(valueIn(environment.environment(u"xterm-256color"_s), "SEEN_TERM"), QByteArray("term:xterm-256color"));
    QCOMPARE(environment.reads(), 3);
}

PORTHIVE_TEST_MAIN(TestLoginEnvironment)
#include "tst_loginenvironment.moc"
