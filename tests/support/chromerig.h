#pragma once

#include "support/windowrig.h"

#include <QStringList>
#include <QVariant>
#include <QtQml/qqml.h>

// A store over fakes and a window context that records, for the window's chrome in scenes and Qt Quick tests.
// The store's refresh state is driven by hand: a held scan keeps it refreshing until it is finished.
class ChromeRig : public WindowRig
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int dismissCount READ dismissCount NOTIFY recorded)
    Q_PROPERTY(int quitCount READ quitCount NOTIFY recorded)
    Q_PROPERTY(QStringList eventNames READ eventNames NOTIFY recorded)
    // While set, every scan stays open until finishScan.
    Q_PROPERTY(bool holdScans READ holdScans WRITE setHoldScans NOTIFY recorded)

public:
    explicit ChromeRig(QObject* parent = nullptr);
    ~ChromeRig() override;

    int dismissCount() const { return m_dismissCount; }
    int quitCount() const { return m_quitCount; }
    QStringList eventNames() const;
    bool holdScans() const { return m_rig->detector->hold; }
    void setHoldScans(bool hold);

    // Lists `count` servers (node, vite, next... in turn), each of its own project, after one finished scan.
    Q_INVOKABLE void showServers(int count);
    // Saved projects: projects that ran and are no longer listed, seen today.
    Q_INVOKABLE void showSavedProjects(int count);
    // Starts a scan that stays open until finishScan.
    Q_INVOKABLE void startScan();
    // Answers the latest scan with the servers shown so far and stops holding scans.
    Q_INVOKABLE void finishScan();
    // The next scan fails with `message` (stale while servers are listed, failed otherwise).
    Q_INVOKABLE void failScan(const QString& message);
    // A LogSelection for the log page.
    Q_INVOKABLE QVariant logSelection(const QString& title) const;

Q_SIGNALS:
    void recorded();

private:
    void scanWith(const QList<LocalServer>& servers);
    void answerOpenScans();

    QList<LocalServer> m_servers;
    int m_dismissCount = 0;
    int m_quitCount = 0;
};
