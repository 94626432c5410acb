/*
 * Keeps the remembered project list in user defaults as compact JSON under `key`. save records the
 * newest list and, unless a save loop already runs, starts saveQueueTask. That loop encodes each
 * list on the global thread pool and writes it through persistValue, one list at a time, so a list
 * replaced while it waits is never written. The requested and written counters let the destructor
 * write the newest list synchronously when the loop has not caught up. load reads the list back
 * and sets aside whatever it cannot read under the unreadable keys.
 */
#include "control/rememberedprojectstorage.h"

#include "base/asyncwork.h"
#include "platform/storage/userdefaults.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QPointer>
#include <QThreadPool>

RememberedProjectStorage::RememberedProjectStorage(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_defaults(std::move(defaults))
{
    Q_ASSERT(m_defaults);
}

RememberedProjectStorage::~RememberedProjectStorage()
{
    // Equal counters mean the loop has handled the newest request. With three saves asked and only
    // the first written, for example, the third list is written here with setValue.
    if (m_writtenSaves < m_requestedSaves)
        m_defaults->setValue(key, encode(m_latestSave));
}

void RememberedProjectStorage::save(QList<RememberedProject> projects)
{
    // The copy stays for the destructor, while the moved list is what the loop takes; a list still
    // waiting is replaced, not queued.
    m_latestSave = projects;
    m_waitingSave = std::move(projects);
    ++m_requestedSaves;
    // A running loop checks m_waitingSave again after each write, so it picks this list up.
    if (m_saving)
        return;
    m_saving = true;
    auto queue = saveQueueTask();
    Q_UNUSED(queue);
}

QCoro::Task<> RememberedProjectStorage::saveQueueTask()
{
    QPointer<RememberedProjectStorage> self(this);
    while (self && self->m_waitingSave) {
        const QList<RememberedProject> projects = std::move(*self->m_waitingSave);
        // Moving out leaves the optional engaged with an empty list; without the reset the loop
        // would never end.
        self->m_waitingSave.reset();
        // Taken now, so the counter stored below covers every request merged into this list.
        const quint64 request = self->m_requestedSaves;
        // Held locally so the defaults stay alive while the write is awaited.
        const std::shared_ptr<UserDefaults> defaults = self->m_defaults;

        std::optional<QByteArray> bytes;
        try {
            auto encoding = AsyncWork::runOn(QThreadPool::globalInstance(), [projects] { return encode(projects); });
            bytes = co_await encoding;
        } catch (...) {
            // Nothing is written; the list stored before stays.
        }
        if (!self)
            co_return;
        if (bytes) {
            // The file is written and synced off the GUI thread.
            auto write = defaults->persistValue(key, *bytes);
            co_await write;
            if (!self)
                co_return;
        }
        // Set also when encoding failed, so the destructor does not write that list again.
        self->m_writtenSaves = request;
    }
    if (self)
        self->m_saving = false;
}

QByteArray RememberedProjectStorage::encode(const QList<RememberedProject>& projects)
{
    return QJsonDocument(RememberedProject::encodeList(projects)).toJson(QJsonDocument::Compact);
}

std::optional<RememberedProject::DecodedList> RememberedProjectStorage::decode(const QByteArray& bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return RememberedProject::decodeList(document.array());
}

QList<RememberedProject> RememberedProjectStorage::load(UserDefaults& defaults)
{
    const QVariant stored = defaults.value(key);
    if (!stored.isValid())
        return {};
    if (stored.typeId() == QMetaType::QByteArray) {
        const QByteArray bytes = stored.toByteArray();
        // An empty value counts as no list and is not backed up.
        if (bytes.isEmpty())
            return {};
        if (auto list = decode(bytes)) {
            keepUnreadableEntries(defaults, list->unreadable);
            return std::move(list->projects);
        }
    }
    // Reached for a value that is no byte array, or whose bytes are no JSON list.
    keepUnreadable(defaults, stored);
    return {};
}

void RememberedProjectStorage::keepUnreadable(UserDefaults& defaults, const QVariant& stored)
{
    // Kept for a look later: never over an earlier backup, and the same value only once.
    for (int n = 1;; ++n) {
        // With the first key holding A and B stored now, n=1 is taken by another value, so B goes
        // to ".2".
        const QString backup = n == 1 ? unreadableKey : unreadableKey + u'.' + QString::number(n);
        if (!defaults.contains(backup)) {
            defaults.setValue(backup, stored);
            return;
        }
        if (defaults.value(backup) == stored)
            return;
    }
}

void RememberedProjectStorage::keepUnreadableEntries(UserDefaults& defaults, const QJsonArray& entries)
{
    if (entries.isEmpty())
        return;
    // Until the next save the stored list still holds them, so an entry already kept is not kept twice.
    QJsonArray kept;
    const QVariant earlier = defaults.value(unreadableEntriesKey);
    if (earlier.isValid()) {
        const QJsonDocument document = earlier.typeId() == QMetaType::QByteArray
                                           ? QJsonDocument::fromJson(earlier.toByteArray())
                                           : QJsonDocument();
        // A value that is no list to add to goes aside whole, as an unreadable list does, before it is replaced.
        if (document.isArray())
            kept = document.array();
        else
            keepUnreadable(defaults, earlier);
    }
    const qsizetype before = kept.size();
    for (const QJsonValue& entry : entries) {
        if (!kept.contains(entry))
            kept.append(entry);
    }
    // No entry was new, so the stored value is left untouched.
    if (kept.size() == before)
        return;
    defaults.setValue(unreadableEntriesKey, QJsonDocument(kept).toJson(QJsonDocument::Compact));
}
