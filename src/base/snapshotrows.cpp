#include "base/snapshotrows.h"

#include <QFileInfo>

using namespace Qt::StringLiterals;

bool isExistingFolder(const QString& path)
{
    return path.startsWith(u'/') && !path.endsWith(u" (deleted)"_s) && !path.contains(u"(readlink:"_s) &&
           QFileInfo(path).isDir();
}
