/*
 * Drives the chrome's store by hand through its fake detector: each helper sets the detector's
 * servers, hold flag or error and then refreshes the store. The window context's dismiss and quit
 * requests are counted. Counter changes and real hold changes emit recorded(), the notify signal
 * shared by every property.
 */
#include "support/chromerig.h"

#include "support/awaittask.h"

using namespace Qt::StringLiterals;

namespace {

LocalServer numberedServer(int i, const QDateTime& seen)
{
    static const RuntimeKind kinds[] = {RuntimeKind::Node, RuntimeKind::Vite, RuntimeKind::Next, RuntimeKind::Bun};
    static const QString folders[] = {u"shop"_s, u"blog"_s, u"docs"_s, u"admin"_s, u"api"_s, u"site"_s};
    // Names repeat after six, so from the seventh on the index is appended to keep project paths
    // distinct: i = 2 gives "docs", i = 7 gives "blog7".
    const QString folder = folders[i % 6] + (i >= 6 ? QString::number(i) : QString());
    // Kinds cycle every four, so i = 5 is Vite.
    return StoreValues::server(4100 + i, 3000 + i, u"/home/dev/code/"_s + folder, u"npm run dev"_s, kinds[i % 4], seen);
}

} // namespace

ChromeRig::ChromeRig(QObject* parent)
    : WindowRig(parent)
{
    connect(m_context.get(), &WindowContext::dismissRequested, this, [this] {
        ++m_dismissCount;
        Q_EMIT recorded();
    });
    connect(m_context.get(), &WindowContext::quitRequested, this, [this] {
        ++m_quitCount;
        Q_EMIT recorded();
    });
}

ChromeRig::~ChromeRig()
{
    // A scan left open would outlive the store it reports to.
    answerOpenScans();
}

QStringList ChromeRig::eventNames() const
{
    return m_rig->analytics.eventNames();
}

void ChromeRig::setHoldScans(bool hold)
{
    // Returning early keeps recorded() from firing when nothing changed.
    if (m_rig->detector->hold == hold)
        return;
    m_rig->detector->hold = hold;
    Q_EMIT recorded();
}

void ChromeRig::showServers(int count)
{
    m_servers.clear();
    for (int i = 0; i < count; ++i)
        m_servers.append(numberedServer(i, m_rig->clock.now()));
    scanWith(m_servers);
}

void ChromeRig::showSavedProjects(int count)
{
    // Numbering continues after the shown servers so the extra ones get their own paths. With 2
    // shown and count 3, indices 2 to 4 ("docs", "admin", "api") run in the first scan and are
    // gone in the second.
    QList<LocalServer> running = m_servers;
    for (int i = 0; i < count; ++i)
        running.append(numberedServer(int(m_servers.size()) + i, m_rig->clock.now()));
    scanWith(running);
    scanWith(m_servers);
}

void ChromeRig::startScan()
{
    setHoldScans(true);
    // The task is dropped; with hold set, the scan stays open until finishScan or failScan.
    auto scan = m_rig->store->refresh();
    Q_UNUSED(scan)
}

void ChromeRig::finishScan()
{
    setHoldScans(false);
    // scanCount() picks the latest scan to answer.
    m_rig->detector->finish(m_rig->detector->scanCount(), m_servers);
}

void ChromeRig::failScan(const QString& message)
{
    m_rig->detector->hold = false;
    // The error is set only around this one refresh and reset right after it.
    m_rig->detector->error = std::make_exception_ptr(std::runtime_error(message.toStdString()));
    m_rig->refresh();
    m_rig->detector->error = nullptr;
    Q_EMIT recorded();
}

QVariant ChromeRig::logSelection(const QString& title) const
{
    const ServerLogSession session{QUuid::createUuid(), u"/home/dev/code/"_s + title,
                                   QUrl::fromLocalFile(m_logs.filePath(title + u".log"_s)), m_rig->clock.now()};
    return QVariant::fromValue(LogSelection{session, title, std::nullopt});
}

void ChromeRig::scanWith(const QList<LocalServer>& servers)
{
    m_rig->detector->hold = false;
    m_rig->detector->servers = servers;
    m_rig->refresh();
}

void ChromeRig::answerOpenScans()
{
    // Answers every waiting scan with an empty server list.
    m_rig->detector->finishWaiting({});
}
