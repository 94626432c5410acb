#include "platform/launching/processexitwatch.h"

#include "platform/launching/processsignals.h"
#include "platform/listings/processidentity.h"
#include "platform/platformlog.h"
#include "platform/system/filedescriptor.h"
#include "platform/system/pidfd.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cerrno>

#if defined(Q_OS_LINUX)
#include <poll.h>
#endif

struct ProcessExitWatch::Watched
{
    Target target;
    // Where one could be opened; the process is looked at by its state otherwise.
    FileDescriptor pidfd;
    std::unique_ptr<QSocketNotifier> notifier;
    bool ended = false;
};

namespace {

// What the process table tells of the listed process: gone (or another process has its id now), or ended and
// waiting for its parent to collect it.
bool looksEnded(const ProcessExitWatch::Target& target)
{
    const int answer = target.startTime ? ProcessIdentity::send(target.pid, *target.startTime, 0)
                                        : ProcessSignals::send(target.pid, 0);
    return answer == ESRCH || ProcessIdentity::hasEnded(target.pid);
}

#if defined(Q_OS_LINUX)
// The pidfd is readable once its process has ended.
bool pidfdReadable(int pidfd)
{
    pollfd entry{pidfd, POLLIN, 0};
    int ready = -1;
    do {
        ready = ::poll(&entry, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready > 0;
}
#endif

} // namespace

ProcessExitWatch::ProcessExitWatch(const QList<Target>& targets, QObject* parent)
    : OneShotSignal(parent)
{
    m_look.setTimerType(Qt::PreciseTimer);
    m_look.setInterval(lookInterval);
    connect(&m_look, &QTimer::timeout, this, &ProcessExitWatch::checkNow);
    for (const Target& target : targets) {
        if (target.pid <= 0)
            continue;
        auto watched = std::make_unique<Watched>();
        watched->target = target;
#if defined(Q_OS_LINUX)
        const int pidfd = pidfdOpen(target.pid);
        if (pidfd >= 0) {
            watched->pidfd.reset(pidfd);
            // Opened first, then compared: a process that took the id before the pidfd did shows a later start.
            if (target.startTime && ProcessIdentity::startTime(target.pid) != target.startTime)
                continue;
            Watched* const entry = watched.get();
            watched->notifier = std::make_unique<QSocketNotifier>(pidfd, QSocketNotifier::Read);
            connect(watched->notifier.get(), &QSocketNotifier::activated, this, [this, entry] {
                setEnded(*entry);
                fireWhenAllEnded();
            });
            m_watched.push_back(std::move(watched));
            continue;
        }
        if (errno == ESRCH)
            continue;
        qCDebug(lcLaunching) << "no pidfd for process" << target.pid << qt_error_string(errno)
                             << ": it is looked at every" << lookInterval.count() << "ms";
#endif
        if (looksEnded(target))
            continue;
        m_watched.push_back(std::move(watched));
        m_look.start();
    }
    fireWhenAllEnded();
}

ProcessExitWatch::~ProcessExitWatch() = default;

bool ProcessExitWatch::checkNow()
{
    for (const std::unique_ptr<Watched>& watched : m_watched) {
        if (watched->ended)
            continue;
#if defined(Q_OS_LINUX)
        if (watched->pidfd.isValid()) {
            if (pidfdReadable(watched->pidfd.get()))
                setEnded(*watched);
            continue;
        }
#endif
        if (looksEnded(watched->target))
            setEnded(*watched);
    }
    fireWhenAllEnded();
    return hasFired();
}

void ProcessExitWatch::setEnded(Watched& watched)
{
    watched.ended = true;
    if (watched.notifier) {
        // Off before its descriptor closes; it may be in its own signal now, so it goes once that returns.
        watched.notifier->setEnabled(false);
        watched.notifier.release()->deleteLater();
    }
    watched.pidfd.reset();
}

void ProcessExitWatch::fireWhenAllEnded()
{
    const bool allEnded = std::all_of(m_watched.cbegin(), m_watched.cend(),
                                      [](const std::unique_ptr<Watched>& watched) { return watched->ended; });
    if (!allEnded)
        return;
    m_look.stop();
    fire();
}
