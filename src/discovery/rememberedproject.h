#pragma once

#include "base/runtimekind.h"
#include "discovery/launchenvironment.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

struct LocalServer;

// A project that was once seen running and can be started again.
struct RememberedProject
{
    QString projectPath;
    QString launchCommand;
    QString displayCommandLine;
    RuntimeKind runtimeKind = RuntimeKind::Node;
    QDateTime lastSeenAt;
    // The variables the user gave its launch, set again when it starts; stored only in the private settings file.
    LaunchEnvironment::Variables launchEnvironment = {};

    QString id() const { return projectPath; }

    // Only servers with a project folder can be remembered.
    static std::optional<RememberedProject> fromServer(const LocalServer& server);

    QJsonObject toJson() const;
    static std::optional<RememberedProject> fromJson(const QJsonValue& value);

    // A stored list read entry by entry: the entries that read as projects, in order, and those that do not, as
    // they were.
    struct DecodedList
    {
        QList<RememberedProject> projects;
        QJsonArray unreadable;

        friend bool operator==(const DecodedList&, const DecodedList&) = default;
    };
    static QJsonArray encodeList(const QList<RememberedProject>& projects);
    // None when the value is no list at all.
    static std::optional<DecodedList> decodeList(const QJsonValue& value);

    friend bool operator==(const RememberedProject&, const RememberedProject&) = default;
};

// Dates travel as seconds, with fraction, since 2001-01-01 00:00:00 UTC.
namespace ReferenceDate {
double secondsSinceReference(const QDateTime& date);
QDateTime fromSecondsSinceReference(double seconds);
} // namespace ReferenceDate

Q_DECLARE_METATYPE(RememberedProject)
