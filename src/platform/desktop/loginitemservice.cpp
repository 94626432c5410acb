/*
 * Keeps the login item as a freedesktop autostart entry, a ".desktop" file in the user's autostart
 * folder. registerItem writes the whole entry atomically. status reads it back and classifies it
 * as absent, switched off, unreadable, pointing at a missing program or enabled. unregisterItem
 * deletes the file on the global thread pool. openSystemSettings starts the desktop's session
 * settings program when one is found and otherwise opens the folder. The folder, file name,
 * command, name and icon all come from Options, and standardOptions derives them from the bundle
 * identifier and the running executable.
 */
#include "platform/desktop/loginitemservice.h"

#include "base/asyncwork.h"
#include "platform/desktop/desktopentry.h"
#include "platform/desktop/workspace.h"
#include "platform/storage/atomicfile.h"
#include "platform/updates/bundleinfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// A bare name counts when PATH holds it; a name with a slash must be an absolute path to an
// executable file, so "bin/app" is rejected.
bool isRunnable(const QString& program)
{
    if (program.isEmpty())
        return false;
    if (!program.contains(u'/'))
        return !QStandardPaths::findExecutable(program).isEmpty();
    const QFileInfo info(program);
    return info.isAbsolute() && info.isFile() && info.isExecutable();
}

} // namespace

XdgAutostartLoginItem::XdgAutostartLoginItem(Options options, Workspace& workspace, ProgramStarter startProgram)
    : m_options(std::move(options))
    , m_workspace(workspace)
    , m_startProgram(std::move(startProgram))
{}

XdgAutostartLoginItem::Options XdgAutostartLoginItem::standardOptions()
{
    // With no identifier in the bundle info, "porthive" is used for both the file name and the
    // icon.
    const QString identifier = BundleInfo::main().value(u"CFBundleIdentifier"_s).value_or(u"porthive"_s);
    return {
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u"/autostart"_s,
        identifier + u".desktop"_s,
        {QCoreApplication::applicationFilePath()},
        u"Porthive"_s,
        identifier,
    };
}

QString XdgAutostartLoginItem::entryPath() const
{
    return QDir(m_options.autostartFolder).filePath(m_options.fileName);
}

// Checks run in order, so the first that applies decides: a missing file, an unreadable one, a
// switched-off entry, a broken Exec line, and a program that cannot be found.
int XdgAutostartLoginItem::status() const
{
    const QFileInfo info(entryPath());
    // A dangling symlink counts as present; opening it then fails, which reports unreadable.
    if (!info.exists() && !info.isSymLink())
        return LoginItemServiceStatus::notRegistered;
    QFile file(entryPath());
    if (info.isDir() || !file.open(QIODevice::ReadOnly))
        return LoginItemServiceStatus::unreadable;
    const QHash<QString, QString> keys = DesktopEntry::readGroup(file.readAll());
    // readAll alone does not report a read failure, so the file's error is checked afterwards.
    if (file.error() != QFileDevice::NoError)
        return LoginItemServiceStatus::unreadable;

    // Both are how the desktops switch an entry off without deleting it.
    if (DesktopEntry::booleanValue(keys.value(u"Hidden"_s)) == true ||
        DesktopEntry::booleanValue(keys.value(u"X-GNOME-Autostart-enabled"_s)) == false)
        return LoginItemServiceStatus::notRegistered;

    // An Exec value that cannot be parsed is unreadable, while one that names no runnable program,
    // such as an executable moved since, is notFound.
    const std::optional<QStringList> command = DesktopEntry::parseExecValue(keys.value(u"Exec"_s));
    if (!command)
        return LoginItemServiceStatus::unreadable;
    if (command->isEmpty() || !isRunnable(command->constFirst()))
        return LoginItemServiceStatus::notFound;
    return LoginItemServiceStatus::enabled;
}

void XdgAutostartLoginItem::registerItem()
{
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(m_options.autostartFolder))
        throw LoginItemError(u"Could not create the autostart folder %1"_s.arg(m_options.autostartFolder));

    QString text = u"[Desktop Entry]\n"_s
                   u"Type=Application\n"_s
                   u"Version=1.0\n"_s;
    text += u"Name="_s + DesktopEntry::escapeValue(m_options.name) + u'\n';
    // The command list is first joined into an Exec value, then escaped as a desktop-entry string.
    text += u"Exec="_s + DesktopEntry::escapeValue(DesktopEntry::execValue(m_options.command)) + u'\n';
    if (!m_options.icon.isEmpty())
        text += u"Icon="_s + DesktopEntry::escapeValue(m_options.icon) + u'\n';
    // NoDisplay keeps the entry out of application menus; the explicit enabled key matches what
    // status checks.
    text += u"Terminal=false\n"_s
            u"NoDisplay=true\n"_s
            u"X-GNOME-Autostart-enabled=true\n"_s;

    // Written whole or not at all: the session reads the folder at every login, and an entry that could not be
    // written stays as it was.
    try {
        AtomicFile::replace(entryPath(), text.toUtf8());
    } catch (const SystemError& failure) {
        throw LoginItemError(u"Could not write the autostart entry: %1"_s.arg(failure.description()));
    }
}

QCoro::Task<std::optional<LoginItemError>> XdgAutostartLoginItem::unregisterItem()
{
    const QString path = entryPath();
    auto removal = AsyncWork::runOn(QThreadPool::globalInstance(), [path]() -> std::optional<LoginItemError> {
        QFile file(path);
        // No file and no link is already the goal, so unregistering twice reports no error.
        if (!QFileInfo(path).exists() && !QFileInfo(path).isSymLink())
            return std::nullopt;
        if (file.remove())
            return std::nullopt;
        return LoginItemError(file.errorString());
    });
    co_return co_await removal;
}

QStringList XdgAutostartLoginItem::settingsCommand(const QString& currentDesktop)
{
    struct Candidate
    {
        QString desktop;
        QStringList command;
    };
    // Both KDE entries are tried in order, so systemsettings is preferred and systemsettings5
    // serves when only it is installed.
    static const QList<Candidate> candidates = {
        {u"KDE"_s, {u"systemsettings"_s, u"kcm_autostart"_s}},
        {u"KDE"_s, {u"systemsettings5"_s, u"kcm_autostart"_s}},
        {u"XFCE"_s, {u"xfce4-session-settings"_s}},
        {u"LXQt"_s, {u"lxqt-config-session"_s}},
        {u"MATE"_s, {u"mate-session-properties"_s}},
    };
    // XDG_CURRENT_DESKTOP lists names most specific first.
    const QStringList desktops = currentDesktop.split(u':', Qt::SkipEmptyParts);
    for (const QString& desktop : desktops) {
        for (const Candidate& candidate : candidates) {
            // The match ignores case, so "kde" in the variable finds the KDE entries.
            if (desktop.compare(candidate.desktop, Qt::CaseInsensitive) != 0)
                continue;
            const QString program = QStandardPaths::findExecutable(candidate.command.constFirst());
            if (!program.isEmpty())
                return QStringList{program} + candidate.command.mid(1);
        }
    }
    return {};
}

void XdgAutostartLoginItem::openSystemSettings()
{
    const QStringList command = settingsCommand(qEnvironmentVariable("XDG_CURRENT_DESKTOP"));
    // A failed start falls through to the folder, just as when no program was found.
    if (!command.isEmpty() && m_startProgram(command.constFirst(), command.mid(1)))
        return;
    // Without a settings program of its own, the desktop shows the entries as files.
    QDir().mkpath(m_options.autostartFolder);
    m_workspace.openURL(QUrl::fromLocalFile(m_options.autostartFolder));
}

bool XdgAutostartLoginItem::startDetached(const QString& program, const QStringList& arguments)
{
    // Returns whether the program could be started; the process is not tied to this one.
    return QProcess::startDetached(program, arguments);
}
