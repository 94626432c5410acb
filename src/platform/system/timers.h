#pragma once

#include <QObject>

#include <chrono>
#include <functional>
#include <memory>

// Starts the timers of time limits and grace periods. Tests hand timers that fire when the test fires them.
class Timers
{
public:
    virtual ~Timers() = default;

    // Calls `timeout` on the calling thread once `duration` has passed, unless the returned handle goes first.
    virtual std::unique_ptr<QObject> start(std::chrono::milliseconds duration, std::function<void()> timeout) const = 0;
};

// Single-shot precise timers on the calling thread's event loop.
class PreciseTimers final : public Timers
{
public:
    std::unique_ptr<QObject> start(std::chrono::milliseconds duration, std::function<void()> timeout) const override;

    static const PreciseTimers& shared();
};
