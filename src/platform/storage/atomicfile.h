#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

// Files replaced whole: a reader, a crash or a failed write finds the old file or the new one, never a part of one.
namespace AtomicFile {

// Puts `bytes` at `path`: they go to a new file in the same folder, which is written, synced and closed with every
// step checked, and then renamed over the old file. A full disk, a quota, an I/O error or a folder that takes no new
// file leaves the old file byte for byte as it was; the failure is logged and thrown as SystemError (its errno, the
// step in its context). A link at `path` is followed, so a linked dotfile stays a link and its target is replaced.
// `mode` is the new file's mode whatever the umask; without one the old file's mode is kept, and a new file gets
// the umask's. Blocking file work: call it off the GUI thread.
void replace(const QString& path, const QByteArray& bytes, std::optional<mode_t> mode = std::nullopt);

} // namespace AtomicFile
