/*
 * Keeps the list of projects seen running, merged from each scan, sorted newest first and
 * persisted through the storage, plus the subset no listed server runs. The constructor loads the
 * stored list. Remember and forget each rebuild the whole list, recompute the saved subset against
 * the last scan's running paths, and write the list back.
 */
#include "control/rememberedprojects.h"

#include "control/filenameorder.h"
#include "control/observedstate.h"
#include "discovery/pathtext.h"

#include <QHash>

#include <algorithm>

RememberedProjects::RememberedProjects(std::shared_ptr<UserDefaults> defaults, QObject* parent)
    : QObject(parent)
    , m_storage(std::move(defaults))
{
    // At construction m_runningPaths is empty, so every loaded project counts as saved.
    setProjects(m_storage.load());
    updateSaved();
}

void RememberedProjects::remember(const QList<LocalServer>& servers)
{
    // One entry per path; the order so far decides between entries that compare equal.
    QList<RememberedProject> merged;
    QHash<QString, qsizetype> indexByPath;
    // A repeated path overwrites its earlier entry in place and keeps its position: stored [A, B]
    // and a scan listing B gives [A, B'] before sorting.
    const auto put = [&merged, &indexByPath](RememberedProject project) {
        const auto found = indexByPath.constFind(project.projectPath);
        if (found != indexByPath.cend()) {
            merged[*found] = std::move(project);
            return;
        }
        indexByPath.insert(project.projectPath, merged.size());
        merged.append(std::move(project));
    };
    for (const RememberedProject& project : std::as_const(m_projects))
        put(project);
    QSet<QString> running;
    // A server with a folder counts as running even without a command line, so it leaves the saved
    // list, but only one with a command line is remembered again.
    for (const LocalServer& server : servers) {
        if (server.projectPath)
            running.insert(*server.projectPath);
        if (!server.projectPath || server.rawCommandLine.isEmpty())
            continue;
        put(*RememberedProject::fromServer(server));
    }
    // A stable sort, so entries that compare equal keep their merge order.
    std::stable_sort(merged.begin(), merged.end(), &RememberedProjects::precedes);
    m_runningPaths = std::move(running);
    setProjects(std::move(merged));
    updateSaved();
    m_storage.save(m_projects);
}

void RememberedProjects::forget(const QString& projectPath)
{
    QList<RememberedProject> remaining;
    for (const RememberedProject& entry : std::as_const(m_projects)) {
        if (entry.projectPath != projectPath)
            remaining.append(entry);
    }
    setProjects(std::move(remaining));
    updateSaved();
    m_storage.save(m_projects);
}

bool RememberedProjects::precedes(const RememberedProject& a, const RememberedProject& b)
{
    // A later lastSeenAt sorts first; a tie falls to compareFileNames on the last path component.
    if (a.lastSeenAt != b.lastSeenAt)
        return a.lastSeenAt > b.lastSeenAt;
    return compareFileNames(lastPathComponent(a.projectPath), lastPathComponent(b.projectPath)) < 0;
}

void RememberedProjects::setProjects(QList<RememberedProject> projects)
{
    ObservedState::assign(this, m_projects, std::move(projects), &RememberedProjects::projectsChanged);
}

// m_runningPaths is replaced only by remember, so after a forget the saved list is still filtered
// against the last scan's servers.
void RememberedProjects::updateSaved()
{
    QList<RememberedProject> saved;
    for (const RememberedProject& project : std::as_const(m_projects)) {
        if (!m_runningPaths.contains(project.projectPath))
            saved.append(project);
    }
    ObservedState::assign(this, m_saved, std::move(saved), &RememberedProjects::savedChanged);
}
