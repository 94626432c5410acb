#pragma once

#include "base/oneshotsignal.h"

#include <QList>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

// Tells when processes that are not this program's children have all ended. On Linux each is watched through a
// pidfd of its own, which turns readable once the process has ended, also while its parent has not collected it yet
// (it runs nothing then, and holds no port). Where no pidfd can be had, the process is looked at every 50 ms instead.
// A process that is gone when the watch starts, or whose id another process has taken since it was listed, has ended
// at once. The watch runs on the event loop of the thread that makes it.
class ProcessExitWatch final : public OneShotSignal
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds lookInterval{50};

    struct Target
    {
        qint32 pid = 0;
        // When the listed process started (ProcessIdentity::startTime); without it, whichever process has the id.
        std::optional<quint64> startTime;
    };

    // Starts watching; fires (see OneShotSignal) once every target has ended, at once when none runs. Ids of 0 and
    // below name no process.
    explicit ProcessExitWatch(const QList<Target>& targets, QObject* parent = nullptr);
    ~ProcessExitWatch() override;

    // Looks once more, now, at the targets not yet seen to end; true (and fired) when all have.
    bool checkNow();

private:
    struct Watched;
    void setEnded(Watched& watched);
    void fireWhenAllEnded();

    std::vector<std::unique_ptr<Watched>> m_watched;
    QTimer m_look;
};
