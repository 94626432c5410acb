#pragma once

#include "control/refreshstate.h"
#include "discovery/localserver.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <optional>

using PendingServerActions = QHash<QString, ServerActionFeedback>;
using PendingProjectActions = QHash<QString, ProjectActionFeedback>;

// What actions put on the rows while they run, and what keeps two of them off one server or folder: the busy marks
// by server key (pid:port), the start marks and failure texts by project path, and the folders being started or
// restarted and the servers being restarted. A successful scan prunes them. Every property notifies only when its
// value really changes.
class ActionMarks final : public QObject
{
    Q_OBJECT

public:
    // The marks and texts that a successful scan prunes.
    struct Entries
    {
        PendingServerActions serverActions;
        PendingProjectActions projectActions;
        ProjectTexts projectErrors;

        friend bool operator==(const Entries&, const Entries&) = default;
    };

    using QObject::QObject;

    const PendingServerActions& serverActions() const { return m_entries.serverActions; }
    const PendingProjectActions& projectActions() const { return m_entries.projectActions; }
    const ProjectTexts& projectErrors() const { return m_entries.projectErrors; }
    const QSet<QString>& activeProjectPaths() const { return m_activeProjectPaths; }
    const QSet<QString>& activeRestarts() const { return m_activeRestarts; }

    // Each sets, or with none removes, one entry.
    void setServerMark(const QString& serverID, std::optional<ServerActionFeedback> mark);
    void setProjectMark(const QString& projectPath, std::optional<ProjectActionFeedback> mark);
    void setProjectError(const QString& projectPath, std::optional<QString> text);
    // Whether a start or a restart of the folder runs.
    void setActiveProjectPath(const QString& projectPath, bool active);
    // Whether a restart of the server runs.
    void setActiveRestart(const QString& serverID, bool active);

    // Applies pruned() to the marks after a successful scan that listed `result`.
    void prune(const QList<LocalServer>& result);
    // What a successful scan leaves: a restart mark while its restart runs, a kill mark while the server is
    // listed, no pause or resume mark; a start mark while its start runs or until the project is listed; a
    // project's error text until the project is listed.
    static Entries pruned(Entries marks, const QSet<QString>& activeRestarts, const QSet<QString>& activeProjectPaths,
                          const QList<LocalServer>& result);

Q_SIGNALS:
    void serverActionsChanged();
    void projectActionsChanged();
    void projectErrorsChanged();
    void activeProjectPathsChanged();
    void activeRestartsChanged();

private:
    Entries m_entries;
    QSet<QString> m_activeProjectPaths;
    QSet<QString> m_activeRestarts;
};
