#pragma once

#include "control/rememberedprojectstorage.h"
#include "discovery/localserver.h"
#include "discovery/rememberedproject.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class UserDefaults;

// Every project seen running, newest first, as the user defaults keep it, and the saved ones among them: those no
// listed server runs. Each scan's projects join the list, which is then saved. Every property notifies only when
// its value really changes.
class RememberedProjects final : public QObject
{
    Q_OBJECT

public:
    // Loads the stored list from `defaults`.
    explicit RememberedProjects(std::shared_ptr<UserDefaults> defaults, QObject* parent = nullptr);

    const QList<RememberedProject>& all() const { return m_projects; }
    const QList<RememberedProject>& saved() const { return m_saved; }

    // After a scan: a listed project with a folder and a command joins the list or replaces its entry, and the list
    // is saved, also when it stayed as it was.
    void remember(const QList<LocalServer>& servers);
    // Removes the folder's entry and saves the list.
    void forget(const QString& projectPath);

    // Newest first; on equal dates by folder name as a file browser orders them.
    static bool precedes(const RememberedProject& a, const RememberedProject& b);

Q_SIGNALS:
    void projectsChanged();
    void savedChanged();

private:
    void setProjects(QList<RememberedProject> projects);
    void updateSaved();

    RememberedProjectStorage m_storage;
    QList<RememberedProject> m_projects;
    QList<RememberedProject> m_saved;
    // The folders of the servers the last scan listed.
    QSet<QString> m_runningPaths;
};
