#include "control/sleeper.h"

#include "base/asyncwork.h"
#include "base/oneshotsignal.h"

namespace {

QCoro::Task<> fireAfter(std::shared_ptr<Sleeper> sleeper, std::chrono::milliseconds limit,
                        std::shared_ptr<OneShotSignal> done)
{
    try {
        auto sleep = sleeper->sleep(limit);
        // The sleep runs on its own from here; the sleeper may go meanwhile.
        sleeper.reset();
        co_await sleep;
    } catch (...) {
        // A failed wait has waited enough.
    }
    done->fire();
}

} // namespace

QCoro::Task<> PreciseSleeper::sleep(std::chrono::milliseconds duration)
{
    return AsyncWork::sleepPrecisely(duration);
}

QCoro::Task<bool> firedWithin(QPointer<OneShotSignal> event, std::shared_ptr<Sleeper> sleeper,
                              std::chrono::milliseconds limit)
{
    if (!event || event->hasFired())
        co_return event && event->hasFired();
    // Either source ends the wait; the sleep that lost runs out on its own, touching only what it holds.
    const auto done = std::make_shared<OneShotSignal>();
    QObject::connect(event, &OneShotSignal::fired, done.get(), &OneShotSignal::fire);
    auto limitTask = fireAfter(std::move(sleeper), limit, done);
    Q_UNUSED(limitTask);
    auto wait = untilFired(done.get());
    co_await wait;
    co_return event && event->hasFired();
}
