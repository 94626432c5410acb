/*
 * Implements LoginShellEnvironment's cache of login-shell readings. Each call holds one lock and
 * looks up the reading kept for the asked TERM. It returns that reading's entries unless the
 * start-up files' status has changed, or the last read failed and its retry time has passed.
 * Otherwise it lists the start-up files again if needed, records their status, and runs the shell
 * through LoginShell::exportedEnvironment. A failed run pushes the next try further out after each
 * failure in a row.
 */
#include "discovery/loginenvironment.h"

#include "discovery/discoverylog.h"
#include "platform/launching/loginshell.h"
#include "platform/system/clock.h"

#include <algorithm>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// No TERM value holds a NUL.
const QString noTerminal = QString(QChar(u'\0'));

} // namespace

LoginShellEnvironment::LoginShellEnvironment(QString shell, std::chrono::milliseconds timeout, const Clock* clock)
    : m_shell(std::move(shell))
    , m_timeout(timeout)
    , m_clock(clock ? clock : &SystemClock::shared())
{}

std::optional<QList<QByteArray>> LoginShellEnvironment::environment(const std::optional<QString>& term)
{
    const std::lock_guard lock(m_lock);
    // An absent TERM is keyed by a NUL string, so it never shares a reading with a real TERM
    // value; the first ask for a key adds a default Reading.
    Reading& reading = m_readings[term.value_or(noTerminal)];
    const QByteArray filesState = LoginShell::startupFilesState(m_files);
    const bool filesChanged = filesState != reading.filesState;
    if (!filesChanged && (reading.entries || m_clock->now() < reading.retryAt))
        return reading.entries;

    // What the files name may have changed with them. Their state is taken before the shell reads them, so a
    // change while it runs is seen next time.
    if (filesChanged || m_files.isEmpty())
        m_files = LoginShell::startupFiles(m_shell);
    reading.filesState = LoginShell::startupFilesState(m_files);
    ++m_reads;
    // With a TERM it is set for the shell; without one TERM is unset, so the shell does not
    // inherit this program's value.
    const QStringList set = term ? QStringList{u"TERM="_s + *term} : QStringList();
    const QStringList unset = term ? QStringList() : QStringList{u"TERM"_s};
    reading.entries = LoginShell::exportedEnvironment(m_shell, m_timeout, set, unset);
    if (reading.entries) {
        reading.failures = 0;
    } else {
        // The wait doubles with each failure in a row and is capped: 0 failures gives 60 s, 1
        // gives 120 s, 4 gives 960 s, and 5 would give 1920 s, so it is held at 1800 s.
        const auto wait = std::min<std::chrono::seconds>(firstRetry * (1 << std::min(reading.failures, 10)), lastRetry);
        ++reading.failures;
        reading.retryAt = m_clock->now().addSecs(wait.count());
        qCDebug(lcDiscovery) << "the login environment could not be read: launches are not told apart until it is,"
                             << "tried again in" << wait.count() << "s or when a start-up file changes";
    }
    return reading.entries;
}

int LoginShellEnvironment::reads() const
{
    const std::lock_guard lock(m_lock);
    return m_reads;
}
