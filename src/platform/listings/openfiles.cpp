#include "platform/listings/openfiles.h"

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
    const quint64 inode = target.sliced(prefix.size(), target.size() - prefix.size() - 1).toULongLong(&ok);
    return ok ? std::optional(OpenFile::pipeOf(inode)) : std::nullopt;
}

#if defined(Q_OS_LINUX)

namespace {

std::optional<QByteArray> readLinkAt(int folder, const char* name)
{
    QByteArray buffer(256, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name, buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return std::nullopt;
        if (n < buffer.size()) {
            buffer.truncate(n);
            return buffer;
        }
        // Possibly cut: again with more room.
        buffer.resize(buffer.size() * 4);
    }
}

bool isDecimal(const char* name)
{
    if (!*name)
        return false;
    return std::all_of(name, name + qstrlen(name), [](char c) { return c >= '0' && c <= '9'; });
}

QList<qint32> processIDs()
{
    QList<qint32> ids;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return ids;
    while (const dirent* entry = ::readdir(proc)) {
        bool ok = false;
        const qint32 id = isDecimal(entry->d_name) ? QByteArrayView(entry->d_name).toInt(&ok) : 0;
        if (ok)
            ids.append(id);
    }
    ::closedir(proc);
    std::sort(ids.begin(), ids.end());
    return ids;
}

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
    if (pids.isEmpty() || pids.constLast() != pid)
        pids.append(pid);
}

} // namespace

std::optional<OpenFile> descriptor(qint32 pid, int fd)
{
    const std::optional<QByteArray> target = readLinkAt(AT_FDCWD, descriptorPath(pid, fd).constData());
    return target ? parseLinkTarget(*target) : std::nullopt;
}

QHash<OpenFile, QList<qint32>> holders(const QSet<OpenFile>& files, std::optional<int> fd)
{
    QHash<OpenFile, QList<qint32>> found;
    if (files.isEmpty())
        return found;
    for (const qint32 pid : processIDs()) {
        if (fd) {
            note(readLinkAt(AT_FDCWD, descriptorPath(pid, *fd).constData()), pid, files, found);
            continue;
        }
        const QByteArray folder = "/proc/" + QByteArray::number(pid) + "/fd";
        DIR* descriptors = ::opendir(folder.constData());
        if (!descriptors)
            continue;
        while (const dirent* entry = ::readdir(descriptors)) {
            if (!isDecimal(entry->d_name))
                continue;
            const std::optional<QByteArray> target = readLinkAt(::dirfd(descriptors), entry->d_name);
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
