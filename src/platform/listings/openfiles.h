#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

#include <optional>

// Which processes hold which files and pipes open, as the process table tells: only the processes this user may
// look into. On Linux it reads the descriptor links of /proc, never the files behind them, so a stuck file system
// that some process holds a file of holds up nothing here; elsewhere it tells nothing. Blocking file work: call it
// off the GUI thread.
namespace OpenFiles {

// What a descriptor refers to: a file by the absolute path the kernel names it by (every link on the way
// resolved, as QFileInfo::canonicalFilePath gives it while the file is there), or a pipe by its inode. A deleted
// file has no path any more and matches none.
struct OpenFile
{
    QString path;
    std::optional<quint64> pipe;

    static OpenFile file(QString path) { return {std::move(path), std::nullopt}; }
    static OpenFile pipeOf(quint64 inode) { return {QString(), inode}; }

    friend bool operator==(const OpenFile&, const OpenFile&) = default;
};
size_t qHash(const OpenFile& file, size_t seed = 0);

// What descriptor `fd` of `pid` refers to, when it is a file that is still there or a pipe; absent otherwise
// (a socket, a device, no such descriptor, a process that has gone or is not ours to look into).
std::optional<OpenFile> descriptor(qint32 pid, int fd);

// The processes that hold each of `files`, in ascending order: under any of their descriptors, or under `fd`
// alone when one is given. Files nobody holds are left out.
QHash<OpenFile, QList<qint32>> holders(const QSet<OpenFile>& files, std::optional<int> fd = std::nullopt);

// From the text of a descriptor link: "pipe:[<inode>]", or an absolute path.
std::optional<OpenFile> parseLinkTarget(const QByteArray& target);

} // namespace OpenFiles
