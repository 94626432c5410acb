#include "platform/system/timers.h"

#include <QTimer>

std::unique_ptr<QObject> PreciseTimers::start(std::chrono::milliseconds duration, std::function<void()> timeout) const
{
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(), std::move(timeout));
    timer->start(duration);
    return timer;
}

const PreciseTimers& PreciseTimers::shared()
{
    static const PreciseTimers timers;
    return timers;
}
