/*
 * Reads the descriptor links under /proc and finds which processes hold given files or pipes.
 * parseLinkTarget turns a link's text into a file path or a pipe inode; descriptor() reads one
 * link, and holders() walks every numeric entry of /proc, reading one descriptor or all of them,
 * and collects the pids through note(). Elsewhere than Linux both lookups give nothing.
 */
#include "platform/listings/openfiles.h"

#include "platform/listings/procfilesystem.h"

#include <QFile>
#include <QHashFunctions>

#include <algorithm>
#include <cerrno>

#if defined(Q_OS_LINUX)
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace OpenFiles {

size_t qHash(const OpenFile& file, size_t seed)
{
    // has_value is hashed too, so "no pipe" and pipe inode 0 hash apart, as operator== tells them
    // apart.
    return qHashMulti(seed, file.path, file.pipe.value_or(0), file.pipe.has_value());
}

std::optional<OpenFile> parseLinkTarget(const QByteArray& target)
{
    if (target.startsWith('/')) {
        // The kernel marks a path whose file was deleted; such a file is no longer that path's.
        if (target.endsWith(" (deleted)"))
            return std::nullopt;
        return OpenFile::file(QFile::decodeName(target));
    }
    constexpr QByteArrayView prefix = "pipe:[";
    if (!target.startsWith(prefix) || !target.endsWith(']'))
        return std::nullopt;
    bool ok = false;
    // "pipe:[12345]" gives inode 12345; text between the brackets that is not a number gives
    // nullopt.
    const quint64 inode = target.sliced(prefix.size(), target.size() - prefix.size() - 1).toULongLong(&ok);
    return ok ? std::optional(OpenFile::pipeOf(inode)) : std::nullopt;
}

#if defined(Q_OS_LINUX)

namespace {

QByteArray descriptorPath(qint32 pid, int fd)
{
    return "/proc/" + QByteArray::number(pid) + "/fd/" + QByteArray::number(fd);
}

// Appends `pid` under the file its descriptor link names, when that is one of `files`.
void note(const std::optional<QByteArray>& target, qint32 pid, const QSet<OpenFile>& files,
          QHash<OpenFile, QList<qint32>>& found)
{
    if (!target)
        return;
    const std::optional<OpenFile> file = parseLinkTarget(*target);
    if (!file || !files.contains(*file))
        return;
    QList<qint32>& pids = found[*file];
    // A process's descriptors are read one after another, so comparing with the last pid is enough
    // to note a process holding the file under several descriptors once.
    if (pids.isEmpty() || pids.constLast() != pid)
        pids.append(pid);
}

} // namespace

std::optional<OpenFile> descriptor(qint32 pid, int fd)
{
    const std::optional<QByteArray> target = ProcFileSystem::readLinkAt(AT_FDCWD, descriptorPath(pid, fd).constData());
    return target ? parseLinkTarget(*target) : std::nullopt;
}

QHash<OpenFile, QList<qint32>> holders(const QSet<OpenFile>& files, std::optional<int> fd)
{
    QHash<OpenFile, QList<qint32>> found;
    if (files.isEmpty())
        return found;
    for (const qint32 pid : ProcFileSystem::numericEntries("/proc")) {
        // With an fd given, one link is read per process and the fd folder is not listed.
        if (fd) {
            note(ProcFileSystem::readLinkAt(AT_FDCWD, descriptorPath(pid, *fd).constData()), pid, files, found);
            continue;
        }
        const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR* descriptors = ::opendir(folder.constData());
        // The process has gone, or its fd folder is not ours to read.
        if (!descriptors)
            continue;
        while (const dirent* entry = ::readdir(descriptors)) {
            if (!ProcFileSystem::isDecimal(entry->d_name))
                continue;
            const std::optional<QByteArray> target = ProcFileSystem::readLinkAt(::dirfd(descriptors), entry->d_name);
            // Access is checked per process: after one refusal the others would be refused too.
            if (!target && (errno == EACCES || errno == EPERM))
                break;
            note(target, pid, files, found);
        }
        ::closedir(descriptors);
    }
    return found;
}

#else

std::optional<OpenFile> descriptor(qint32, int)
{
    return std::nullopt;
}

QHash<OpenFile, QList<qint32>> holders(const QSet<OpenFile>&, std::optional<int>)
{
    return {};
}

#endif

} // namespace OpenFiles
