#pragma once

#include "control/rememberedprojectstorage.h"

#include <QByteArray>
#include <QList>

#include <optional>

// The projects of a stored list as the storage reads it; none when it is no list or an entry is no project.
inline std::optional<QList<RememberedProject>> storedProjects(const QByteArray& bytes)
{
    std::optional<RememberedProject::DecodedList> list = RememberedProjectStorage::decode(bytes);
    if (!list || !list->unreadable.isEmpty())
        return std::nullopt;
    return std::move(list->projects);
}
