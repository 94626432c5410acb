#pragma once

#include "base/apperror.h"
#include "platform/system/filedescriptor.h"

#include <QString>
#include <QStringList>

// A folder of ours that is not safe to use: a symbolic link, somebody else's, or one others may write to.
class UnsafeFolderError final : public AppError
{
public:
    enum class Kind
    {
        Link,
        NotOwned,
        WritableByOthers
    };

    UnsafeFolderError(Kind kind, QString path)
        : m_kind(kind)
        , m_path(std::move(path))
    {}

    Kind kind() const { return m_kind; }
    QString path() const { return m_path; }

    QString description() const override;
    QString typeName() const override { return QStringLiteral("UnsafeFolderError"); }

private:
    Kind m_kind;
    QString m_path;
};

// Folders private to the user. Blocking file work: call it off the GUI thread.
namespace PrivateFolder {

// mkdir -p where every folder made is owner-only from its first moment, whatever the umask. Throws SystemError
// (ENOTDIR when something else stands at `path`).
void makeDirectories(const QString& path);

// Opens `base`/`components`... as one folder descriptor. The base is opened as it is (it may well be a link, as a
// moved home or state folder is); each component below it is ours and is opened without following links, created
// owner-only when missing and `create` is set. Throws UnsafeFolderError when a component is a link or is not the
// user's, SystemError for everything else (ENOENT for a missing one without `create`).
FileDescriptor open(const QString& base, const QStringList& components, bool create);

// The folder of the user's sockets and locks: $XDG_RUNTIME_DIR where it is usable (an absolute path to a folder of
// the user's that nobody else may write to), otherwise "porthive-<uid>" in the temporary folder ($TMPDIR when it is
// absolute, else /tmp), made owner-only when missing. That one is used only as a folder of the user's that nobody
// else may write to: throws UnsafeFolderError when it is a link, somebody else's or writable by others, SystemError
// when it cannot be made or is no folder (ENOTDIR).
QString runtimeFolder();

} // namespace PrivateFolder
