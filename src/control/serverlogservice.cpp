/*
 * Keeps a private folder of per-launch log files. startSession prunes old logs and then creates an
 * owner-only file named by a fresh UUID. discardSession deletes a session's file, runningSessions
 * traces running servers' standard output and error back to log files, and snapshot reads a file's
 * tail for display. Starting, discarding and discovery run one at a time on a single-thread
 * executor because they share m_activeSessionPathByProjectPath, which keeps each project's current
 * file out of pruning. Snapshot reads run on a separate pool and use no member. Changes to the
 * folder go through a descriptor, and file names are resolved relative to it with openat, fstatat
 * and unlinkat.
 */
#include "control/serverlogservice.h"

#include "base/apperror.h"
#include "base/asyncwork.h"
#include "base/showntext/charactercut.h"
#include "base/showntext/showntext.h"
#include "control/controllog.h"
#include "platform/launching/logfolder.h"
#include "platform/listings/openfiles.h"
#include "platform/storage/privatefolder.h"
#include "platform/storage/regularfile.h"
#include "platform/system/clock.h"
#include "platform/system/filedescriptor.h"
#include "telemetry/telemetryredaction.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Retention ages: a log unmodified for at least a day is old, an old log unmodified for at least a
// week is removed outright, and of the other old logs only the 20 newest stay.
constexpr qint64 weekSeconds = 604800;
constexpr qint64 daySeconds = 86400;
constexpr qsizetype keptOldLogs = 20;

// Preview returned when the text has no line that is non-blank after trimming.
const QString noOutputYet = u"No output yet"_s;

// Reads of different logs run side by side: one that hangs (a stuck file system) keeps one thread, not the rest.
constexpr int readerThreads = 4;

// Empty for a non-file URL, so such a URL never matches an active path and fails
// discardSessionNow's folder check.
QString cleanPathOf(const QUrl& url)
{
    return url.isLocalFile() ? QDir::cleanPath(url.toLocalFile()) : QString();
}

// The folders of `root` that are the app's own: those below the platform's folder for private logs, else the
// last one alone.
PrivateFolderLocation locationOf(const QString& root)
{
    // Example: with a platform base of "/b" and a root of "/b/App/Server", the result is base "/b"
    // with components ["App", "Server"]; a root of "/tmp/logs" gives base "/tmp" with ["logs"]. A
    // root equal to the base itself takes the second branch.
    const QString clean = QDir::cleanPath(root);
    const PrivateFolderLocation platform = privateLogFolderLocation();
    if (clean.startsWith(platform.base + u'/'))
        return {platform.base, clean.mid(platform.base.size() + 1).split(u'/', Qt::SkipEmptyParts)};
    const QFileInfo info(clean);
    return {info.path(), {info.fileName()}};
}

// Plain code-point order, independent of the locale.
bool codePointLess(const QString& a, const QString& b)
{
    // Converted to UCS-4 so characters outside the Basic Multilingual Plane compare by code point
    // rather than by UTF-16 unit.
    const QList<uint> left = a.toUcs4();
    const QList<uint> right = b.toUcs4();
    return std::lexicographical_compare(left.cbegin(), left.cend(), right.cbegin(), right.cend());
}

// path is the full path, used for messages and for matching active sessions; name is relative to
// the folder descriptor, used for fstatat and unlinkat.
struct RetentionCandidate
{
    QString path;
    QString name;
    QDateTime modifiedAt;
};

// Removal is best effort: a file that will not go must not stop every later launch.
void removeLog(int folder, const RetentionCandidate& candidate)
{
    // ENOENT means the file is already gone, which counts as removed.
    if (::unlinkat(folder, QFile::encodeName(candidate.name).constData(), 0) != 0 && errno != ENOENT)
        qCWarning(lcLogs) << "could not remove an old log" << candidate.path << errno;
}

} // namespace

// m_location is worked out once here, from the root as given.
ServerLogService::ServerLogService(QString rootDirectory, const Clock& now, qint64 tailByteLimit)
    : m_rootDirectory(std::move(rootDirectory))
    , m_location(locationOf(m_rootDirectory))
    , m_tailByteLimit(tailByteLimit)
    , m_now(now)
{
    // A single thread makes session work run one piece at a time, which is what makes the unlocked
    // active-session map safe to share.
    m_executor.setMaxThreadCount(1);
    m_readers.setMaxThreadCount(readerThreads);
}

ServerLogService::~ServerLogService() = default;

// A function-local static, so the folder is looked up once, on first call.
QString ServerLogService::defaultRootDirectory()
{
    static const QString root = privateLogFolder();
    return root;
}

QString ServerLogService::fileName(const QUuid& id)
{
    // runningSessionsNow accepts only names in exactly this form, upper case and without braces.
    return id.toString(QUuid::WithoutBraces).toUpper() + u".log"_s;
}

// The public calls forward to coroutines that take their arguments by value, so each coroutine
// frame owns a copy and the caller's reference need not outlive the task.
QCoro::Task<ServerLogSession> ServerLogService::startSession(const QString& projectPath)
{
    return startSessionTask(projectPath);
}

QCoro::Task<> ServerLogService::discardSession(const ServerLogSession& session)
{
    return discardSessionTask(session);
}

QCoro::Task<ServerLogSnapshot> ServerLogService::snapshot(const ServerLogSession& session)
{
    return snapshotTask(session);
}

QCoro::Task<QList<std::optional<ServerLogSession>>>
ServerLogService::runningSessions(const QList<LogWritingServer>& servers)
{
    return runningSessionsTask(servers);
}

QCoro::Task<ServerLogSession> ServerLogService::startSessionTask(QString projectPath)
{
    // Captures this; the executor is the last member, so it is destroyed first and waits for
    // queued work.
    auto work = [this, projectPath] {
        return startSessionNow(projectPath);
    };
    auto task = AsyncWork::runOn(&m_executor, std::move(work));
    co_return co_await task;
}

QCoro::Task<> ServerLogService::discardSessionTask(ServerLogSession session)
{
    auto work = [this, session] {
        discardSessionNow(session);
    };
    auto task = AsyncWork::runOn(&m_executor, std::move(work));
    co_await task;
}

QCoro::Task<ServerLogSnapshot> ServerLogService::snapshotTask(ServerLogSession session)
{
    const QString path = session.fileURL.toLocalFile();
    // Only copies go to the reader, so the work needs nothing of the service while it runs.
    const qint64 limit = m_tailByteLimit;
    auto work = [path, limit] {
        return readSnapshot(path, limit);
    };
    // Beside the sessions' own executor: a read reads one file and touches no state of the service, and no read
    // may hold up the start of a launch.
    auto task = AsyncWork::runOn(&m_readers, std::move(work));
    co_return co_await task;
}

QCoro::Task<QList<std::optional<ServerLogSession>>>
ServerLogService::runningSessionsTask(QList<LogWritingServer> servers)
{
    // On the executor: a session found becomes its folder's active one, which the sessions' own work reads.
    auto work = [this, servers] {
        return runningSessionsNow(servers);
    };
    auto task = AsyncWork::runOn(&m_executor, std::move(work));
    co_return co_await task;
}

ServerLogSession ServerLogService::startSessionNow(const QString& projectPath)
{
    // Throws when the folder cannot be opened or set to owner-only; no file is created then.
    const FileDescriptor folder = prepareDirectory();
    // Pruning runs before the new file exists, so the new file is never a candidate.
    pruneOldLogs(folder.get());

    const QUuid id = QUuid::createUuid();
    const QString path = QDir::cleanPath(m_rootDirectory + u'/' + fileName(id));
    // The start time comes from the injected clock, not from the file.
    const QDateTime startedAt = m_now.now();

    // Created here and now, owner-only from the start, and never through a link.
    FileDescriptor file(::openat(folder.get(), QFile::encodeName(fileName(id)).constData(),
                                 O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!file.isValid())
        throw SystemError(errno, path);
    // Sets the mode to exactly 0600, whatever the umask removed from openat's mode.
    if (::fchmod(file.get(), 0600) != 0)
        throw SystemError(errno, path);
    // Closes the file, leaving it empty; the session hands on only its URL.
    file.reset();

    // Replaces the project's earlier active path, if any, so that earlier file becomes prunable at
    // the next start.
    m_activeSessionPathByProjectPath.insert(projectPath, path);
    return ServerLogSession{id, projectPath, QUrl::fromLocalFile(path), startedAt};
}

FileDescriptor ServerLogService::prepareDirectory() const
{
    // true: the folder is created when missing.
    FileDescriptor folder = PrivateFolder::open(m_location.base, m_location.components, true);
    // Forces 0700 even on a folder that already existed with a wider mode.
    if (::fchmod(folder.get(), 0700) != 0)
        throw SystemError(errno, m_rootDirectory);
    return folder;
}

void ServerLogService::pruneOldLogs(int folder) const
{
    const QString root = QDir::cleanPath(m_rootDirectory);
    // The listing gets a descriptor of its own on the same folder.
    const int listed = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    DIR* listing = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!listing) {
        qCWarning(lcLogs) << "could not list the log folder" << errno;
        // fdopendir failed, so the duplicate was not taken over and must be closed here.
        if (listed >= 0)
            ::close(listed);
        return;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(listing)) {
        const QString name = QFile::decodeName(entry->d_name);
        // Skips ".", "..", and every hidden entry.
        if (!name.startsWith(u'.'))
            names.append(name);
    }
    ::closedir(listing);

    QSet<QString> active;
    // Active paths are clean root plus "/" plus name, the same shape as the path built below, so a
    // plain set lookup matches them.
    for (const QString& path : m_activeSessionPathByProjectPath)
        active.insert(path);

    QList<RetentionCandidate> candidates;
    for (const QString& name : std::as_const(names)) {
        // A name must end in ".log" and have something before it.
        if (!name.endsWith(u".log"_s) || name.size() <= 4)
            continue;
        const QString path = root + u'/' + name;
        if (active.contains(path))
            continue;
        // Entries as they are: a link is not a log file, whatever it points at.
        struct stat info
        {
        };
        if (::fstatat(folder, QFile::encodeName(name).constData(), &info, AT_SYMLINK_NOFOLLOW) != 0) {
            qCWarning(lcLogs) << "could not read an old log's details" << path << errno;
            continue;
        }
        if (!S_ISREG(info.st_mode))
            continue;
        // Example: a mtime of 1000 s and 999999999 ns gives 1000999 ms; the sub-millisecond part
        // is dropped.
        const qint64 msecs = qint64(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
        candidates.append({path, name, QDateTime::fromMSecsSinceEpoch(msecs, Qt::UTC)});
    }

    const QDateTime now = m_now.now();
    const QDateTime weekCutoff = now.addSecs(-weekSeconds);
    const QDateTime dayCutoff = now.addSecs(-daySeconds);

    QList<RetentionCandidate> old;
    for (const RetentionCandidate& candidate : std::as_const(candidates)) {
        // Logs modified within the last day stay untouched; a log exactly one day old counts as
        // old.
        if (candidate.modifiedAt <= dayCutoff)
            old.append(candidate);
    }
    if (old.isEmpty())
        return;
    // A log still written, by a server of this run or of an earlier one, stays whatever its age; it takes none
    // of the places of the newest old logs either.
    QStringList oldNames;
    for (const RetentionCandidate& candidate : std::as_const(old))
        oldNames.append(candidate.name);
    // Only old logs are checked for open holders, which keeps the lookup small.
    const QSet<QString> inUse = logsInUse(oldNames);

    QList<RetentionCandidate> recent;
    for (const RetentionCandidate& candidate : std::as_const(old)) {
        if (inUse.contains(candidate.name))
            continue;
        if (candidate.modifiedAt <= weekCutoff)
            removeLog(folder, candidate);
        else
            recent.append(candidate);
    }
    // Newest first; equal times are ordered by name in code-point order, so which logs survive
    // does not depend on listing order or locale.
    std::stable_sort(recent.begin(), recent.end(), [](const RetentionCandidate& a, const RetentionCandidate& b) {
        if (a.modifiedAt != b.modifiedAt)
            return a.modifiedAt > b.modifiedAt;
        return codePointLess(a.name, b.name);
    });
    // Example: 25 recent logs remove indices 20 to 24, five files; 20 or fewer remove none.
    for (qsizetype i = keptOldLogs; i < recent.size(); ++i)
        removeLog(folder, recent.at(i));
}

QSet<QString> ServerLogService::logsInUse(const QStringList& names) const
{
    // The kernel names an open file by its path with every link resolved.
    const QString folder = QFileInfo(m_rootDirectory).canonicalFilePath();
    QSet<QString> inUse;
    if (folder.isEmpty())
        return inUse;
    QSet<OpenFiles::OpenFile> files;
    for (const QString& name : names)
        files.insert(OpenFiles::OpenFile::file(folder + u'/' + name));
    const QHash<OpenFiles::OpenFile, QList<qint32>> holders = OpenFiles::holders(files);
    for (auto held = holders.cbegin(); held != holders.cend(); ++held) {
        // Keeps the part after the folder and "/", to compare with the names pruneOldLogs passed
        // in.
        const QString name = held.key().path.mid(folder.size() + 1);
        qCDebug(lcLogs) << "kept a log that is still written:" << name << "held by" << held.value();
        inUse.insert(name);
    }
    return inUse;
}

QList<std::optional<ServerLogSession>> ServerLogService::runningSessionsNow(const QList<LogWritingServer>& servers)
{
    using OpenFiles::OpenFile;
    // One slot per server in the same order, each empty until a log is found.
    QList<std::optional<ServerLogSession>> sessions(servers.size());
    const QString root = QDir::cleanPath(m_rootDirectory);
    // Canonical, for comparison with the resolved paths the kernel reports for open files.
    const QString folder = QFileInfo(root).canonicalFilePath();
    if (folder.isEmpty())
        return sessions;
    // A log of the folder by the name the kernel gives it: a session's file, there now.
    const auto logName = [&folder](const OpenFile& file) -> QString {
        // A pipe, or a file outside the folder, is not a log of it.
        if (file.pipe || !file.path.startsWith(folder + u'/'))
            return {};
        const QString name = file.path.mid(folder.size() + 1);
        if (!name.endsWith(u".log"_s))
            return {};
        const QUuid id = QUuid::fromString(QStringView(name).chopped(4));
        // The round trip rejects names that QUuid parses but fileName never produces, such as
        // lower case or braced forms.
        return !id.isNull() && fileName(id) == name ? name : QString();
    };

    // Where each server's processes write: their standard output and error.
    QHash<OpenFile, QList<qsizetype>> serversByOutput;
    QSet<OpenFile> pipes;
    for (qsizetype i = 0; i < servers.size(); ++i) {
        for (const qint32 pid : servers.at(i).processIDs) {
            for (const int fd : {STDOUT_FILENO, STDERR_FILENO}) {
                const std::optional<OpenFile> output = OpenFiles::descriptor(pid, fd);
                if (!output)
                    continue;
                // Several servers, or several processes of one server, may share an output; each
                // server index is listed once.
                QList<qsizetype>& writers = serversByOutput[*output];
                if (!writers.contains(i))
                    writers.append(i);
                if (output->pipe)
                    pipes.insert(*output);
            }
        }
    }
    // A pipe leads to a log when a log writer reads it: its standard input is the pipe, its output the log.
    QHash<OpenFile, QString> logByPipe;
    // The processes that have one of these pipes as their standard input, the log writers.
    const QHash<OpenFile, QList<qint32>> readers = OpenFiles::holders(pipes, STDIN_FILENO);
    for (auto pipe = readers.cbegin(); pipe != readers.cend(); ++pipe) {
        for (const qint32 reader : pipe.value()) {
            const std::optional<OpenFile> output = OpenFiles::descriptor(reader, STDOUT_FILENO);
            const QString name = output ? logName(*output) : QString();
            if (!name.isEmpty()) {
                logByPipe.insert(pipe.key(), name);
                // The first reader writing a log of the folder decides the pipe's log.
                break;
            }
        }
    }

    for (auto output = serversByOutput.cbegin(); output != serversByOutput.cend(); ++output) {
        // A pipe goes through the log its reader writes; a file is itself the log.
        const QString name = output.key().pipe ? logByPipe.value(output.key()) : logName(output.key());
        if (name.isEmpty())
            continue;
        // Built from the clean root, not the canonical one, so it matches the paths
        // startSessionNow stores.
        const QString path = root + u'/' + name;
        const QFileInfo info(path);
        // isFile follows a link, so the link itself is rejected separately.
        if (!info.isFile() || info.isSymLink())
            continue;
        const QDateTime born = info.birthTime();
        // Where the file system records no birth time, the last modification time stands in.
        const QDateTime startedAt = (born.isValid() ? born : info.lastModified()).toUTC();
        const QUuid id = QUuid::fromString(QStringView(name).chopped(4));
        for (const qsizetype i : output.value()) {
            std::optional<ServerLogSession>& session = sessions[i];
            // The newest, where a server's processes write more than one.
            if (session && session->startedAt >= startedAt)
                continue;
            session = ServerLogSession{id, servers.at(i).projectPath, QUrl::fromLocalFile(path), startedAt};
        }
    }

    for (const std::optional<ServerLogSession>& session : std::as_const(sessions)) {
        // An active path already set, for example by startSession, is not replaced.
        if (session && !m_activeSessionPathByProjectPath.contains(session->projectPath))
            m_activeSessionPathByProjectPath.insert(session->projectPath, cleanPathOf(session->fileURL));
    }
    return sessions;
}

void ServerLogService::discardSessionNow(const ServerLogSession& session)
{
    const QString path = cleanPathOf(session.fileURL);
    const auto active = m_activeSessionPathByProjectPath.constFind(session.projectPath);
    // Cleared only when the project's active path is this session's file; a newer session stays
    // active.
    if (active != m_activeSessionPathByProjectPath.cend() && *active == path)
        m_activeSessionPathByProjectPath.erase(active);

    // Only a log file of this folder is ever deleted, whatever the session names.
    const QFileInfo info(path);
    const QString name = info.fileName();
    // The cleaned path must lie directly in the cleaned root, so a session URL naming another
    // folder or a parent path deletes nothing.
    if (path.isEmpty() || info.path() != QDir::cleanPath(m_rootDirectory) || !name.endsWith(u".log"_s) ||
        name.startsWith(u'.'))
        return;
    FileDescriptor folder;
    try {
        // false: the folder is opened but not created.
        folder = PrivateFolder::open(m_location.base, m_location.components, false);
    } catch (const SystemError& error) {
        // No folder, no file to delete.
        if (error.code() == ENOENT)
            return;
        throw;
    }
    // A file already gone counts as deleted.
    if (::unlinkat(folder.get(), QFile::encodeName(name).constData(), 0) != 0 && errno != ENOENT)
        throw SystemError(errno, path);
}

ServerLogSnapshot ServerLogService::readSnapshot(const QString& filePath, qint64 tailByteLimit)
{
    FileDescriptor file = RegularFile::open(filePath, O_RDONLY);
    // The file's size, from seeking to its end.
    const off_t size = ::lseek(file.get(), 0, SEEK_END);
    if (size < 0)
        throw SystemError(errno, filePath);
    // Example: a 200000-byte file with a 131072 limit starts at 68928 and reads 131072 bytes; a
    // 1000-byte file reads from 0.
    const bool truncated = size > tailByteLimit;
    const off_t start = truncated ? size - tailByteLimit : 0;

    QByteArray bytes(qsizetype(std::min<qint64>(size, tailByteLimit)), Qt::Uninitialized);
    qsizetype got = 0;
    // pread may return fewer bytes than asked, so reading goes on until the buffer is full.
    while (got < bytes.size()) {
        const ssize_t n = ::pread(file.get(), bytes.data() + got, size_t(bytes.size() - got), start + got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw SystemError(errno, filePath);
        }
        // The file shrank after its size was taken; the buffer is cut to what was read.
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    file.reset();

    if (truncated) {
        // The window may start inside a character: drop its continuation bytes.
        qsizetype skip = 0;
        // UTF-8 continuation bytes have the form 10xxxxxx; those at the front belong to a
        // character whose lead byte lies before the window.
        while (skip < bytes.size() && (quint8(bytes.at(skip)) & 0xC0) == 0x80)
            ++skip;
        bytes.remove(0, skip);
    }

    ServerLogSnapshot snapshot;
    snapshot.text = shownTerminalOutput(QString::fromUtf8(bytes));
    snapshot.preview = previewLine(snapshot.text);
    snapshot.isTruncated = truncated;
    return snapshot;
}

QString ServerLogService::previewLine(const QString& cleanText)
{
    QString last;
    // Walks the lines from the end, so the first non-blank one met is the last in the text.
    const QStringList pieces = cleanText.split(u'\n', Qt::SkipEmptyParts);
    for (auto it = pieces.crbegin(); it != pieces.crend(); ++it) {
        const QString trimmed = it->trimmed();
        if (!trimmed.isEmpty()) {
            last = trimmed;
            break;
        }
    }
    if (last.isEmpty())
        return noOutputYet;

    // Redacted before the cut, so redaction sees the whole line.
    return cutToCharacters(redactTelemetryText(last), previewCharacterLimit);
}
