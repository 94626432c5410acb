#pragma once

#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

// The setter rule of the store's parts: a field changes, and `changed` of its owner is emitted, only when its value
// really changes; an equal assignment notifies nobody.
namespace ObservedState {

// True when the value changed.
template<typename Owner, typename T>
bool assign(Owner* owner, T& field, T value, void (Owner::*changed)())
{
    if (field == value)
        return false;
    field = std::move(value);
    Q_EMIT(owner->*changed)();
    return true;
}

// Sets (or, with none, removes) one entry of an observed map.
template<typename Owner, typename Map>
void setEntry(Owner* owner, Map& field, const QString& key, std::optional<typename Map::mapped_type> value,
              void (Owner::*changed)())
{
    Map entries = field;
    if (value)
        entries.insert(key, std::move(*value));
    else
        entries.remove(key);
    assign(owner, field, std::move(entries), changed);
}

// Adds `key` to, or removes it from, an observed set.
template<typename Owner>
void setMember(Owner* owner, QSet<QString>& field, const QString& key, bool member, void (Owner::*changed)())
{
    QSet<QString> members = field;
    if (member)
        members.insert(key);
    else
        members.remove(key);
    assign(owner, field, std::move(members), changed);
}

} // namespace ObservedState
