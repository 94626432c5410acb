/*
 * Keeps the marks that actions put on rows and trims them after each successful scan. Each setter
 * copies the map or set, changes one key and assigns the copy back through ObservedState, so a
 * signal fires only when the content really differs. prune asks the static pruned() what survives
 * and assigns the three maps one at a time. The two active sets are only inputs to pruning and are
 * never trimmed by it.
 */
#include "control/actionmarks.h"

#include "control/observedstate.h"

void ActionMarks::setServerMark(const QString& serverID, std::optional<ServerActionFeedback> mark)
{
    ObservedState::setEntry(this, m_entries.serverActions, serverID, mark, &ActionMarks::serverActionsChanged);
}

void ActionMarks::setProjectMark(const QString& projectPath, std::optional<ProjectActionFeedback> mark)
{
    ObservedState::setEntry(this, m_entries.projectActions, projectPath, mark, &ActionMarks::projectActionsChanged);
}

void ActionMarks::setProjectError(const QString& projectPath, std::optional<QString> text)
{
    ObservedState::setEntry(this, m_entries.projectErrors, projectPath, std::move(text),
                            &ActionMarks::projectErrorsChanged);
}

void ActionMarks::setActiveProjectPath(const QString& projectPath, bool active)
{
    ObservedState::setMember(this, m_activeProjectPaths, projectPath, active, &ActionMarks::activeProjectPathsChanged);
}

void ActionMarks::setActiveRestart(const QString& serverID, bool active)
{
    ObservedState::setMember(this, m_activeRestarts, serverID, active, &ActionMarks::activeRestartsChanged);
}

void ActionMarks::prune(const QList<LocalServer>& result)
{
    Entries pruned = ActionMarks::pruned(m_entries, m_activeRestarts, m_activeProjectPaths, result);
    // Three separate assigns, so a scan that only drops error texts emits only
    // projectErrorsChanged.
    ObservedState::assign(this, m_entries.serverActions, std::move(pruned.serverActions),
                          &ActionMarks::serverActionsChanged);
    ObservedState::assign(this, m_entries.projectActions, std::move(pruned.projectActions),
                          &ActionMarks::projectActionsChanged);
    ObservedState::assign(this, m_entries.projectErrors, std::move(pruned.projectErrors),
                          &ActionMarks::projectErrorsChanged);
}

ActionMarks::Entries ActionMarks::pruned(Entries marks, const QSet<QString>& activeRestarts,
                                         const QSet<QString>& activeProjectPaths, const QList<LocalServer>& result)
{
    // Server keys and project folders of the servers the scan listed, the facts every rule below
    // tests against.
    QSet<QString> keys;
    QSet<QString> paths;
    for (const LocalServer& server : result) {
        keys.insert(server.id());
        if (server.projectPath)
            paths.insert(*server.projectPath);
    }
    // Only two marks can survive: Restarting while its restart is still active, and Killing while
    // the server is still listed; pause and resume marks, and a Killing mark whose server is gone,
    // are erased. erase returns the next iterator, so the loop advances on both branches.
    for (auto it = marks.serverActions.begin(); it != marks.serverActions.end();) {
        const bool keep = (it.value() == ServerActionFeedback::Restarting && activeRestarts.contains(it.key())) ||
                          (it.value() == ServerActionFeedback::Killing && keys.contains(it.key()));
        it = keep ? std::next(it) : marks.serverActions.erase(it);
    }
    for (auto it = marks.projectActions.begin(); it != marks.projectActions.end();) {
        // Example: a start mark for a folder that is not active and now has a listed server is
        // dropped, since the start has shown up; an unlisted folder keeps its mark.
        const bool keep = activeProjectPaths.contains(it.key()) || !paths.contains(it.key());
        it = keep ? std::next(it) : marks.projectActions.erase(it);
    }
    // An error text goes as soon as its project is listed again.
    for (auto it = marks.projectErrors.begin(); it != marks.projectErrors.end();)
        it = paths.contains(it.key()) ? marks.projectErrors.erase(it) : std::next(it);
    return marks;
}
