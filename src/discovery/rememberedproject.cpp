/*
 * Converts remembered projects to and from JSON. Dates are stored as seconds, as a double, since
 * 2001-01-01 UTC. fromJson rejects an entry that lacks a string field, has a bad date or names an
 * unknown runtime kind. It drops only launch variables that could not be set, and then rebuilds
 * the shown command line from what is kept. decodeList reads an array element by element and sets
 * aside the elements it cannot read, so one bad entry does not lose the rest.
 */
#include "discovery/rememberedproject.h"

#include "base/showntext/redaction.h"
#include "discovery/discoverylog.h"
#include "discovery/localserver.h"

#include <cmath>

namespace {

const QString keyProjectPath = QStringLiteral("projectPath");
const QString keyLaunchCommand = QStringLiteral("launchCommand");
const QString keyDisplayCommandLine = QStringLiteral("displayCommandLine");
const QString keyRuntimeKind = QStringLiteral("runtimeKind");
const QString keyLastSeenAt = QStringLiteral("lastSeenAt");
// Written only where there are variables, so entries without stay as they always were.
const QString keyLaunchEnvironment = QStringLiteral("launchEnvironment");

// Worked out once, on first use, and reused by both conversions.
qint64 referenceMSecs()
{
    static const qint64 msecs = QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    return msecs;
}

} // namespace

namespace ReferenceDate {

double secondsSinceReference(const QDateTime& date)
{
    // For example, 2001-01-01 00:00:01.5 UTC gives 1500 ms after the reference, so 1.5 seconds.
    return double(date.toMSecsSinceEpoch() - referenceMSecs()) / 1000.0;
}

QDateTime fromSecondsSinceReference(double seconds)
{
    // Rounded to the nearest millisecond: 1.5004 seconds gives 1500 ms.
    return QDateTime::fromMSecsSinceEpoch(referenceMSecs() + std::llround(seconds * 1000.0), Qt::UTC);
}

} // namespace ReferenceDate

std::optional<RememberedProject> RememberedProject::fromServer(const LocalServer& server)
{
    // A server without a project folder is not remembered.
    if (!server.projectPath)
        return std::nullopt;
    return RememberedProject{*server.projectPath, server.rawCommandLine, server.displayCommandLine,
                             server.runtimeKind,  server.lastSeenAt,     server.launchEnvironment};
}

QJsonObject RememberedProject::toJson() const
{
    QJsonObject object{
        {keyProjectPath, projectPath},
        {keyLaunchCommand, launchCommand},
        {keyDisplayCommandLine, displayCommandLine},
        {keyRuntimeKind, RuntimeKinds::rawValue(runtimeKind)},
        {keyLastSeenAt, ReferenceDate::secondsSinceReference(lastSeenAt)},
    };
    // The variables go in as a nested object keyed by name; with none, the key is left out
    // altogether.
    if (!launchEnvironment.isEmpty()) {
        QJsonObject variables;
        for (auto variable = launchEnvironment.cbegin(); variable != launchEnvironment.cend(); ++variable)
            variables.insert(variable.key(), variable.value());
        object.insert(keyLaunchEnvironment, variables);
    }
    return object;
}

std::optional<RememberedProject> RememberedProject::fromJson(const QJsonValue& value)
{
    if (!value.isObject())
        return std::nullopt;
    const QJsonObject object = value.toObject();
    // Every one of these four keys must hold a string, or the whole entry is rejected.
    for (const QString& key : {keyProjectPath, keyLaunchCommand, keyDisplayCommandLine, keyRuntimeKind}) {
        if (!object.value(key).isString())
            return std::nullopt;
    }
    // The 1e14-second bound also keeps seconds times 1000 far inside qint64 when it is rounded.
    const QJsonValue seen = object.value(keyLastSeenAt);
    // Beyond about three million years a date no longer fits the millisecond clock.
    if (!seen.isDouble() || !std::isfinite(seen.toDouble()) || std::abs(seen.toDouble()) > 1e14)
        return std::nullopt;
    // A runtime kind value that RuntimeKinds does not know rejects the entry.
    const auto kind = RuntimeKinds::fromRawValue(object.value(keyRuntimeKind).toString());
    if (!kind)
        return std::nullopt;
    LaunchEnvironment::Variables environment;
    bool dropped = false;
    // An absent key means no variables. A present key that is not an object rejects the entry.
    if (object.contains(keyLaunchEnvironment)) {
        const QJsonValue variables = object.value(keyLaunchEnvironment);
        if (!variables.isObject())
            return std::nullopt;
        const QJsonObject entries = variables.toObject();
        for (auto entry = entries.constBegin(); entry != entries.constEnd(); ++entry) {
            // A value that is not a string rejects the whole entry, while an unsettable name or
            // value only drops that one variable.
            if (!entry.value().isString())
                return std::nullopt;
            // The file is the user's own, but its names go into shell text: one a process could not have been
            // given is never run.
            if (!LaunchEnvironment::isSettable(entry.key(), entry.value().toString())) {
                qCWarning(lcProjects) << "dropped a launch variable that cannot be set:" << entry.key();
                dropped = true;
                continue;
            }
            environment.insert(entry.key(), entry.value().toString());
        }
    }
    const QString launchCommand = object.value(keyLaunchCommand).toString();
    // With no variables and none dropped, the line is kept as it was stored.
    QString displayCommandLine = object.value(keyDisplayCommandLine).toString();
    // Shown again from what runs: a line written before the variables were redacted one by one kept pieces of a
    // secret value in view, and one may show a variable just dropped.
    if (dropped || !environment.isEmpty())
        displayCommandLine = LaunchEnvironment::shownAssignments(environment) + redactCommandLine(launchCommand);
    return RememberedProject{object.value(keyProjectPath).toString(),
                             launchCommand,
                             displayCommandLine,
                             *kind,
                             ReferenceDate::fromSecondsSinceReference(seen.toDouble()),
                             std::move(environment)};
}

QJsonArray RememberedProject::encodeList(const QList<RememberedProject>& projects)
{
    QJsonArray array;
    for (const RememberedProject& project : projects)
        array.append(project.toJson());
    return array;
}

std::optional<RememberedProject::DecodedList> RememberedProject::decodeList(const QJsonValue& value)
{
    // Anything other than an array gives no list; an empty array gives an empty list.
    if (!value.isArray()) {
        qCDebug(lcProjects) << "the remembered projects are no list:" << value.type();
        return std::nullopt;
    }
    DecodedList list;
    const QJsonArray elements = value.toArray();
    for (qsizetype i = 0; i < elements.size(); ++i) {
        const QJsonValue element = elements.at(i);
        if (auto project = fromJson(element)) {
            list.projects.append(std::move(*project));
            continue;
        }
        // The element's index is logged, and the element itself is kept as it was read, in array
        // order.
        qCDebug(lcProjects) << "remembered project" << i << "is not read: it is no project";
        list.unreadable.append(element);
    }
    return list;
}
