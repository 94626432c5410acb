// Files that Porthive replaces (the settings file, the autostart entry) when the write fails part-way: on a full
// file system, past the process's file-size limit, on a file system mounted read-only. The old file stays byte for
// byte, the caller hears of the failure, and the storage category says which step failed. The file systems are
// small tmpfs mounts of the test's own, in the mount namespace that support/own-mount-namespace gives it.
#include "platform/desktop/loginitemservice.h"
#include "platform/storage/userdefaults.h"
#include "support/recordingworkspace.h"
#include "support/testhome.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/mount.h>
#include <sys/resource.h>

using namespace Qt::StringLiterals;

namespace {

enum class Failure
{
    FullFileSystem,
    FileSizeLimit,
    ReadOnlyFileSystem,
};

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush();
}

// A settings file as the app writes it, with the preferences that must not be lost.
const QByteArray settingsFile = R"({
    "PorthiveAnalyticsInstallID": "6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "PorthiveExtendedAnalyticsEnabled": true,
    "rememberedProjects.v1": {"$base64": "W10="}
}
)";

// An entry the user switched off in the desktop's settings.
const QByteArray autostartEntry = "[Desktop Entry]\nType=Application\nName=Porthive\nExec=/opt/porthive/porthive\n"
                                  "Hidden=true\n";

// What this program's own categories said.
QStringList logged;

void keepOwnMessages(QtMsgType, const QMessageLogContext& context, const QString& text)
{
    if (QString::fromLatin1(context.category).startsWith(u"porthive."_s))
        logged.append(QString::fromLatin1(context.category) + u": "_s + text);
}

} // namespace

class TestFailedWrites : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void settingsFileIsKept_data();
    void settingsFileIsKept();
    void autostartEntryIsKept_data();
    void autostartEntryIsKept();

private:
    static void addFailures();
    // The folder the file goes to: for the failures of a file system, on a small tmpfs of the test's own. Empty
    // where nothing can be mounted.
    QString folderFor(Failure failure);
    // From here on, a write of more than a few bytes fails the way the row says.
    bool startFailing(Failure failure);
    // Writes work again.
    bool stopFailing(Failure failure);
    // The names in `folder` besides the filler, so that a file left half-written shows.
    QStringList namesIn(const QString& folder) const;

    std::unique_ptr<QTemporaryDir> m_scratch;
    QString m_mount;
    QString m_filler;
    rlimit m_sizeLimit{};
};

void TestFailedWrites::initTestCase()
{
    // Past the size limit the write fails with EFBIG instead of ending the process.
    std::signal(SIGXFSZ, SIG_IGN);
    QVERIFY(::getrlimit(RLIMIT_FSIZE, &m_sizeLimit) == 0);
}

void TestFailedWrites::init()
{
    m_scratch = std::make_unique<QTemporaryDir>();
    QVERIFY(m_scratch->isValid());
    m_mount.clear();
    logged.clear();
    QLoggingCategory::setFilterRules(u"porthive.storage.debug=true"_s);
    qInstallMessageHandler(keepOwnMessages);
}

void TestFailedWrites::cleanup()
{
    qInstallMessageHandler(nullptr);
    QLoggingCategory::setFilterRules(QString());
    QVERIFY(::setrlimit(RLIMIT_FSIZE, &m_sizeLimit) == 0);
    if (!m_mount.isEmpty())
        QVERIFY2(::umount2(QFile::encodeName(m_mount).constData(), MNT_DETACH) == 0, std::strerror(errno));
    m_scratch.reset();
}

void TestFailedWrites::addFailures()
{
    QTest::addColumn<Failure>("failure");
    QTest::addColumn<int>("error");
    QTest::newRow("full file system") << Failure::FullFileSystem << ENOSPC;
    QTest::newRow("file size limit") << Failure::FileSizeLimit << EFBIG;
    QTest::newRow("read-only file system") << Failure::ReadOnlyFileSystem << EROFS;
}

QString TestFailedWrites::folderFor(Failure failure)
{
    const QString folder = m_scratch->filePath(u"files"_s);
    m_filler = QDir(folder).filePath(u"filler"_s);
    if (!QDir().mkpath(folder))
        return QString();
    // The size limit is the process's own and needs no file system of its own.
    if (failure == Failure::FileSizeLimit)
        return folder;
    if (!qEnvironmentVariableIsSet("PORTHIVE_OWN_MOUNT_NAMESPACE") ||
        ::mount("tmpfs", QFile::encodeName(folder).constData(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0700") !=
            0)
        return QString();
    m_mount = folder;
    return folder;
}

bool TestFailedWrites::startFailing(Failure failure)
{
    switch (failure) {
    case Failure::FullFileSystem: {
        QFile filler(m_filler);
        if (!filler.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
            return false;
        const QByteArray page(4096, 'x');
        while (filler.write(page) == page.size()) {
        }
        // Not a byte more fits.
        return filler.write("x", 1) <= 0;
    }
    case Failure::FileSizeLimit: {
        const rlimit small{16, m_sizeLimit.rlim_max};
        return ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    case Failure::ReadOnlyFileSystem:
        return ::mount(nullptr, QFile::encodeName(m_mount).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
    }
    return false;
}

bool TestFailedWrites::stopFailing(Failure failure)
{
    switch (failure) {
    case Failure::FullFileSystem:
        return QFile::remove(m_filler);
    case Failure::FileSizeLimit:
        return ::setrlimit(RLIMIT_FSIZE, &m_sizeLimit) == 0;
    case Failure::ReadOnlyFileSystem:
        return ::mount(nullptr, QFile::encodeName(m_mount).constData(), nullptr, MS_REMOUNT, nullptr) == 0;
    }
    return false;
}

QStringList TestFailedWrites::namesIn(const QString& folder) const
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    names.removeAll(QFileInfo(m_filler).fileName());
    return names;
}

void TestFailedWrites::settingsFileIsKept_data()
{
    addFailures();
}

void TestFailedWrites::settingsFileIsKept()
{
    QFETCH(Failure, failure);
    QFETCH(int, error);
    const QString folder = folderFor(failure);
    if (folder.isEmpty())
        QSKIP("no file system of the test's own can be mounted here (support/own-mount-namespace)");
    const QString path = folder + u"/porthive.json"_s;
    QVERIFY(writeFile(path, settingsFile));

    QList<SettingsFileError> problems;
    SettingsUserDefaults defaults(path, [&problems](const SettingsFileError& problem) { problems.append(problem); });
    QCOMPARE(defaults.value(u"PorthiveAnalyticsInstallID"_s).toString(), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
    QVERIFY(startFailing(failure));
    defaults.setValue(u"PorthiveGroupAgentBrowserSessions"_s, false);
    QVERIFY(stopFailing(failure));

    QCOMPARE(readAll(path), settingsFile);
    QCOMPARE(namesIn(folder), QStringList{u"porthive.json"_s});
    QCOMPARE(problems.size(), 1);
    QCOMPARE(problems.first().kind(), SettingsFileError::Kind::WriteFailed);
    QCOMPARE(problems.first().code(), error);
    if (failure != Failure::ReadOnlyFileSystem) {
        const QString said = logged.join(u'\n');
        QVERIFY2(said.contains(u"porthive.storage: "_s) && said.contains(path) &&
                     said.contains(QString::fromLocal8Bit(std::strerror(error))),
                 qPrintable(said));
    }

    // Nothing is lost: the next write that works takes the change along.
    defaults.setValue(u"PorthiveExtendedAnalyticsEnabled"_s, false);
    const QJsonObject stored = QJsonDocument::fromJson(readAll(path)).object();
    QCOMPARE(stored.value(u"PorthiveAnalyticsInstallID"_s).toString(), u"6F9619FF-8B86-D011-B42D-00C04FC964FF"_s);
    QCOMPARE(stored.value(u"PorthiveGroupAgentBrowserSessions"_s), QJsonValue(false));
    QCOMPARE(stored.value(u"PorthiveExtendedAnalyticsEnabled"_s), QJsonValue(false));
    QVERIFY(stored.contains(u"rememberedProjects.v1"_s));
}

void TestFailedWrites::autostartEntryIsKept_data()
{
    addFailures();
}

void TestFailedWrites::autostartEntryIsKept()
{
    QFETCH(Failure, failure);
    QFETCH(int, error);
    const QString folder = folderFor(failure);
    if (folder.isEmpty())
        QSKIP("no file system of the test's own can be mounted here (support/own-mount-namespace)");
    RecordingWorkspace workspace;
    XdgAutostartLoginItem item({folder, u"com.vemo.porthive.desktop"_s, {u"/bin/true"_s}, u"Porthive"_s, {}}, workspace,
                               [](const QString&, const QStringList&) { return true; });
    QVERIFY(writeFile(item.entryPath(), autostartEntry));
    QCOMPARE(item.status(), LoginItemServiceStatus::notRegistered);

    QVERIFY(startFailing(failure));
    QString told;
    try {
        item.registerItem();
    } catch (const LoginItemError& refused) {
        told = refused.description();
    }
    QVERIFY(stopFailing(failure));

    QCOMPARE(told, u"Could not write the autostart entry: "_s + QString::fromLocal8Bit(std::strerror(error)));
    QCOMPARE(readAll(item.entryPath()), autostartEntry);
    QCOMPARE(namesIn(folder), QStringList{u"com.vemo.porthive.desktop"_s});
    QCOMPARE(item.status(), LoginItemServiceStatus::notRegistered);
    const QString said = logged.join(u'\n');
    QVERIFY2(said.contains(u"porthive.storage: "_s) && said.contains(item.entryPath()), qPrintable(said));

    item.registerItem();
    QCOMPARE(item.status(), LoginItemServiceStatus::enabled);
}

int main(int argc, char** argv)
{
    TestHome::requireIsolation();
    QCoreApplication app(argc, argv);
    TestFailedWrites test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_failedwrites.moc"
