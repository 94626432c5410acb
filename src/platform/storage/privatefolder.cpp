/*
 * Makes and opens folders private to the user. makeDirectories creates each missing level of a
 * path with mode 0700, less the umask, and checks that the end is a folder. open walks the
 * components from an opened base descriptor, refusing any component that is a link or that another
 * user owns. runtimeFolder takes XDG_RUNTIME_DIR when it is the user's alone, and otherwise a
 * per-user folder under TMPDIR or /tmp that it checks as strictly. Failures are thrown as
 * SystemError or UnsafeFolderError, naming the path.
 */
#include "platform/storage/privatefolder.h"

#include "platform/platformlog.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Only the group and other write bits count; the owner's own bits don't matter here.
bool isWritableByOthers(const struct stat& info)
{
    return (info.st_mode & (S_IWGRP | S_IWOTH)) != 0;
}

// A folder (links followed, as the session sets it up) of the user's that nobody else may write to.
bool isUsableRuntimeFolder(const QString& path)
{
    struct stat info
    {
    };
    // An empty or relative value fails the first test, so an unset variable leads to the fallback.
    return QDir::isAbsolutePath(path) && ::stat(QFile::encodeName(path).constData(), &info) == 0 &&
           S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() && !isWritableByOthers(info);
}

} // namespace

QString UnsafeFolderError::description() const
{
    switch (m_kind) {
    case Kind::Link:
        return u"The private folder %1 is a symbolic link"_s.arg(m_path);
    case Kind::NotOwned:
        return u"The private folder %1 belongs to another user"_s.arg(m_path);
    case Kind::WritableByOthers:
        return u"The private folder %1 can be written by other users"_s.arg(m_path);
    }
    Q_UNREACHABLE();
    return {};
}

namespace PrivateFolder {

void makeDirectories(const QString& path)
{
    const QString clean = QDir::cleanPath(path);
    QStringList missing;
    QString current = clean;
    struct stat info
    {
    };
    // Climbs from the path to its nearest existing ancestor, collecting the missing levels
    // outermost first: for /a/b/c where only /a exists, missing becomes /a/b then /a/b/c. Any stat
    // error other than ENOENT stops at once.
    while (!current.isEmpty() && ::stat(QFile::encodeName(current).constData(), &info) != 0) {
        if (errno != ENOENT)
            throw SystemError(errno, current);
        missing.prepend(current);
        const QString parent = QFileInfo(current).path();
        // At the root QFileInfo::path gives back the same path, which ends the climb.
        if (parent == current)
            break;
        current = parent;
    }
    for (const QString& folder : std::as_const(missing)) {
        // EEXIST is accepted because another thread or process may have made that level since the
        // stat.
        if (::mkdir(QFile::encodeName(folder).constData(), 0700) != 0 && errno != EEXIST)
            throw SystemError(errno, folder);
    }
    // Links are followed here, so a file at the path, or a link to one, fails with ENOTDIR.
    if (::stat(QFile::encodeName(clean).constData(), &info) != 0)
        throw SystemError(errno, clean);
    if (!S_ISDIR(info.st_mode))
        throw SystemError(ENOTDIR, clean);
}

FileDescriptor open(const QString& base, const QStringList& components, bool create)
{
    const QString cleanBase = QDir::cleanPath(base);
    if (create)
        makeDirectories(cleanBase);
    FileDescriptor folder(::open(QFile::encodeName(cleanBase).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!folder.isValid())
        throw SystemError(errno, cleanBase);

    QString path = cleanBase;
    // Each component is opened relative to the previous level's descriptor, so a rename higher up
    // after that level was opened does not change what comes below.
    for (const QString& component : components) {
        path += u'/' + component;
        const QByteArray name = QFile::encodeName(component);
        // With create, each level is made 0700 and an existing one is kept as it is, to be checked
        // below.
        if (create && ::mkdirat(folder.get(), name.constData(), 0700) != 0 && errno != EEXIST)
            throw SystemError(errno, path);
        // Looked at before it is opened, so that a link is named as one whatever it points at.
        struct stat entry
        {
        };
        if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            throw SystemError(errno, path);
        if (S_ISLNK(entry.st_mode))
            throw UnsafeFolderError(UnsafeFolderError::Kind::Link, path);
        FileDescriptor next(::openat(folder.get(), name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
        if (!next.isValid()) {
            const int error = errno;
            // Swapped for a link since it was looked at.
            if (error == ELOOP)
                throw UnsafeFolderError(UnsafeFolderError::Kind::Link, path);
            throw SystemError(error, path);
        }
        struct stat opened
        {
        };
        if (::fstat(next.get(), &opened) != 0)
            throw SystemError(errno, path);
        // Ownership is checked on the opened descriptor, the very folder the next step goes into;
        // its mode is not checked.
        if (opened.st_uid != ::geteuid())
            throw UnsafeFolderError(UnsafeFolderError::Kind::NotOwned, path);
        folder = std::move(next);
    }
    // With no components, the base's own descriptor comes back, its links followed.
    return folder;
}

QString runtimeFolder()
{
    const QString given = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (isUsableRuntimeFolder(given))
        return QDir::cleanPath(given);
    // Never relative: a folder that depends on where a start began would let two instances run.
    QString temporary = qEnvironmentVariable("TMPDIR");
    if (!QDir::isAbsolutePath(temporary))
        temporary = u"/tmp"_s;
    // For example, with TMPDIR unset and an effective uid of 1000, this is /tmp/porthive-1000.
    const QString folder = QDir::cleanPath(temporary) + u"/porthive-"_s + QString::number(::geteuid());
    qCDebug(lcStorage).noquote() << u"XDG_RUNTIME_DIR (%1) is no folder of the user's alone; %2 is used instead"_s.arg(
        given.isEmpty() ? u"unset"_s : given, folder);

    const QByteArray name = QFile::encodeName(folder);
    // EEXIST lets a folder from an earlier run be used again, but only after it passes the checks
    // below.
    if (::mkdir(name.constData(), 0700) != 0 && errno != EEXIST)
        throw SystemError(errno, folder);
    // Looked at without following a link: in a folder shared with others, anybody may have put one there.
    struct stat info
    {
    };
    if (::lstat(name.constData(), &info) != 0)
        throw SystemError(errno, folder);
    if (S_ISLNK(info.st_mode))
        throw UnsafeFolderError(UnsafeFolderError::Kind::Link, folder);
    if (!S_ISDIR(info.st_mode))
        throw SystemError(ENOTDIR, folder);
    // Unlike isUsableRuntimeFolder, each failure here is thrown with its own kind rather than
    // leading to another fallback.
    if (info.st_uid != ::geteuid())
        throw UnsafeFolderError(UnsafeFolderError::Kind::NotOwned, folder);
    if (isWritableByOthers(info))
        throw UnsafeFolderError(UnsafeFolderError::Kind::WritableByOthers, folder);
    return folder;
}

} // namespace PrivateFolder
