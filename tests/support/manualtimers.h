#pragma once

#include "platform/system/timers.h"

#include <QList>
#include <QPointer>

#include <algorithm>

// Timers that fire only when the test fires them. A timer whose handle has gone is stopped.
class ManualTimers final : public Timers
{
public:
    std::unique_ptr<QObject> start(std::chrono::milliseconds duration, std::function<void()> timeout) const override
    {
        auto handle = std::make_unique<QObject>();
        m_timers.append({duration, std::move(timeout), handle.get()});
        return handle;
    }

    // The durations of the timers started and not yet fired or stopped, in the order they started.
    QList<std::chrono::milliseconds> running() const
    {
        QList<std::chrono::milliseconds> durations;
        for (const Timer& timer : std::as_const(m_timers)) {
            if (timer.handle)
                durations.append(timer.duration);
        }
        return durations;
    }

    // Fires the first running timer of `duration`; false when there is none.
    bool fire(std::chrono::milliseconds duration)
    {
        const auto timer = std::find_if(m_timers.begin(), m_timers.end(), [&](const Timer& candidate) {
            return candidate.handle && candidate.duration == duration;
        });
        if (timer == m_timers.end())
            return false;
        const std::function<void()> timeout = std::move(timer->timeout);
        m_timers.erase(timer);
        timeout();
        return true;
    }

private:
    struct Timer
    {
        std::chrono::milliseconds duration;
        std::function<void()> timeout;
        QPointer<QObject> handle;
    };
    mutable QList<Timer> m_timers;
};
