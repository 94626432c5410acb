#include "platform/storage/atomicfile.h"

#include "base/apperror.h"
#include "platform/platformlog.h"
#include "platform/system/filedescriptor.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Names tried for the new file before giving up on a folder full of them.
constexpr int nameAttempts = 100;
// Links followed to the file they lead to; more is a loop.
constexpr int linkDepth = 40;

QByteArray encoded(const QString& path)
{
    return QFile::encodeName(path);
}

// The file a link at `path` leads to, so the link stays; `path` itself when it is no link or leads round in a loop.
QString finalPath(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < linkDepth && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.isSymLink() ? path : info.filePath();
}

// Creates a new file beside `path` with `createMode` (less the umask); throws SystemError.
FileDescriptor createBeside(const QString& path, mode_t createMode, QString* created)
{
    const QFileInfo info(path);
    for (int attempt = 0; attempt < nameAttempts; ++attempt) {
        const QString name = info.path() + u"/."_s + info.fileName() + u'.' +
                             QString::number(QRandomGenerator::global()->generate(), 36);
        FileDescriptor file(
            ::open(encoded(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, createMode));
        if (file.isValid()) {
            *created = name;
            return file;
        }
        if (errno != EEXIST)
            throw SystemError(errno, u"create a file beside %1"_s.arg(path));
    }
    throw SystemError(EEXIST, u"create a file beside %1"_s.arg(path));
}

void writeAll(int fd, const QByteArray& bytes, const QString& name)
{
    qsizetype written = 0;
    while (written < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + written, size_t(bytes.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw SystemError(errno, u"write %1"_s.arg(name));
        // A regular file that takes nothing and says no error: no room after all.
        if (n == 0)
            throw SystemError(ENOSPC, u"write %1"_s.arg(name));
        written += n;
    }
}

void writeBeside(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    // The mode the new file ends with: the one asked for, the old file's, or (left to open) the umask's.
    std::optional<mode_t> finalMode = mode;
    struct stat old
    {
    };
    if (!finalMode && ::stat(encoded(path).constData(), &old) == 0 && S_ISREG(old.st_mode))
        finalMode = old.st_mode & 07777;

    QString name;
    FileDescriptor file = createBeside(path, finalMode ? 0600 : 0666, &name);
    try {
        if (finalMode && ::fchmod(file.get(), *finalMode) != 0)
            throw SystemError(errno, u"set the mode of %1"_s.arg(name));
        writeAll(file.get(), bytes, name);
        // On the disk before it takes the old file's name: a crash after the rename finds the new bytes.
        if (::fsync(file.get()) != 0)
            throw SystemError(errno, u"sync %1"_s.arg(name));
        // A network file system may report a failed write only here.
        if (::close(file.release()) != 0)
            throw SystemError(errno, u"close %1"_s.arg(name));
        if (::rename(encoded(name).constData(), encoded(path).constData()) != 0)
            throw SystemError(errno, u"rename %1 to %2"_s.arg(name, path));
    } catch (const SystemError&) {
        file.reset();
        ::unlink(encoded(name).constData());
        throw;
    }
}

} // namespace

namespace AtomicFile {

void replace(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode)
{
    const QString target = finalPath(path);
    try {
        writeBeside(target, bytes, mode);
    } catch (const SystemError& failure) {
        qCDebug(lcStorage).noquote() << u"could not %1 (%2): %3 is kept as it was"_s.arg(failure.context(),
                                                                                         failure.description(), target);
        throw;
    }
    // The rename itself reaches the disk with the folder. The new file is in place whatever comes of it.
    const FileDescriptor folder(
        ::open(encoded(QFileInfo(target).path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid() || ::fsync(folder.get()) != 0)
        qCDebug(lcStorage).noquote() << u"could not sync the folder of %1 (%2)"_s.arg(target, qt_error_string(errno));
}

} // namespace AtomicFile
