#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <chrono>
#include <mutex>
#include <optional>

class Clock;

// The environment a fresh login shell of the user gives a command: what the user's own environment already has.
// A launch's variables beyond it are the ones the user gave that launch.
class LoginEnvironmentSource
{
public:
    virtual ~LoginEnvironmentSource() = default;

    // Its NAME=value entries for a command run in a terminal whose TERM is `term` (absent: none), since start-up
    // files set some values by the terminal; absent while they cannot be read. Blocking; safe on any thread.
    virtual std::optional<QList<QByteArray>> environment(const std::optional<QString>& term) = 0;
};

// Runs the login shell a relaunch runs in, the way the relaunch runs it, when it is first asked for a terminal's
// environment. What it read is kept until one of the shell's start-up files changes (checked by their status on
// each call: no file is read for it). A shell that failed or overran its limit is run again only after a while,
// longer after each failure, or at once when a start-up file changed.
class LoginShellEnvironment final : public LoginEnvironmentSource
{
public:
    static constexpr std::chrono::milliseconds defaultTimeout{5000};
    // How long after a failed read the next one waits at first, and at most.
    static constexpr std::chrono::seconds firstRetry{60};
    static constexpr std::chrono::seconds lastRetry{30 * 60};

    // `shell` empty: the user's own login shell. A null clock is the system clock.
    explicit LoginShellEnvironment(QString shell = {}, std::chrono::milliseconds timeout = defaultTimeout,
                                   const Clock* clock = nullptr);

    std::optional<QList<QByteArray>> environment(const std::optional<QString>& term) override;

    // How often the shell was run, for the tests.
    int reads() const;

private:
    struct Reading
    {
        std::optional<QList<QByteArray>> entries;
        // What the start-up files were when it was read.
        QByteArray filesState;
        // After a failure: when the next read may run, and how many failed in a row.
        QDateTime retryAt;
        int failures = 0;
    };

    const QString m_shell;
    const std::chrono::milliseconds m_timeout;
    const Clock* m_clock;
    // Held while the shell runs: a second caller waits for its outcome instead of running another.
    mutable std::mutex m_lock;
    // The start-up files, as the last read found them.
    QStringList m_files;
    // By TERM; a key of its own for no TERM.
    QHash<QString, Reading> m_readings;
    int m_reads = 0;
};
