#pragma once

#include <QCoroTask>
#include <QPointer>

#include <chrono>
#include <memory>

class OneShotSignal;

// Waits between steps of the store's work and bounds the waits of actions: settle delays after actions, the polling
// interval, how long a launch is watched and an old server given to end. Tests hand in one that records the delays,
// or one whose time moves only when the test moves it, instead of waiting.
class Sleeper
{
public:
    virtual ~Sleeper() = default;
    // Must not touch the sleeper once it has started waiting, so the sleeper may go while a wait runs.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration) = 0;
};

// Waits on the GUI thread's event loop with a precise timer.
class PreciseSleeper final : public Sleeper
{
public:
    QCoro::Task<> sleep(std::chrono::milliseconds duration) override;
};

// Resumes once `event` has fired or `limit` has passed on `sleeper`, whichever comes first: true when the event
// fired (or had already), false when the time ran out, a sleep failed or the event went first.
QCoro::Task<bool> firedWithin(QPointer<OneShotSignal> event, std::shared_ptr<Sleeper> sleeper,
                              std::chrono::milliseconds limit);
