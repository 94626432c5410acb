#include "platform/desktop/guiplatform.h"

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <xcb/xcb.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#endif

using namespace Qt::StringLiterals;

namespace GuiPlatform {

namespace {

bool isSet(const QProcessEnvironment& environment, const QString& name)
{
    return !environment.value(name).isEmpty();
}

// The value of the last `-option value` among the program's arguments, as Qt reads its own (also as --option).
QString lastOption(const QStringList& arguments, const QString& option)
{
    QString value;
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == u'-' + option || argument == u"--"_s + option)
            value = arguments.at(++i);
    }
    return value;
}

// A platform's name without its options ("xcb" of "xcb:option").
QString platformName(const QString& platform)
{
    return platform.section(u':', 0, 0).trimmed();
}

} // namespace

QString preferred(const QProcessEnvironment& environment)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const bool waylandSession =
        environment.value(u"XDG_SESSION_TYPE"_s) == u"wayland"_s || isSet(environment, u"WAYLAND_DISPLAY"_s);
    if (waylandSession && isSet(environment, u"DISPLAY"_s) && !isSet(environment, u"QT_QPA_PLATFORM"_s))
        return u"xcb;wayland"_s;
#else
    Q_UNUSED(environment);
#endif
    return {};
}

bool xServerAnswers(const QString& display, std::chrono::milliseconds limit)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    struct Attempt
    {
        std::mutex mutex;
        std::condition_variable ended;
        std::optional<bool> answered;
    };
    auto attempt = std::make_shared<Attempt>();
    // libxcb has no time limit of its own: the connection is made on a thread that may wait for good.
    std::thread([attempt, name = display.toLocal8Bit()] {
        xcb_connection_t* connection = xcb_connect(name.constData(), nullptr);
        const bool answered = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        const std::lock_guard lock(attempt->mutex);
        attempt->answered = answered;
        attempt->ended.notify_all();
    }).detach();
    std::unique_lock lock(attempt->mutex);
    return attempt->ended.wait_for(lock, limit, [&attempt] { return attempt->answered.has_value(); }) &&
           *attempt->answered;
#else
    Q_UNUSED(display);
    Q_UNUSED(limit);
    return false;
#endif
}

Start choose(const QProcessEnvironment& environment, const QStringList& arguments)
{
    return choose(environment, arguments,
                  [](const QString& display) { return xServerAnswers(display, xServerAnswerLimit); });
}

Start choose(const QProcessEnvironment& environment, const QStringList& arguments, const XServerCheck& answers)
{
    // What Qt tries, in order: a -platform of the user's wins over ours, ours over QT_QPA_PLATFORM.
    const QString given = lastOption(arguments, u"platform"_s);
    Start start{given.isEmpty() ? preferred(environment) : QString(), {}, {}};
    QString tried = !given.isEmpty() ? given : start.platform;
    if (tried.isEmpty())
        tried = environment.value(u"QT_QPA_PLATFORM"_s);
    QStringList platforms = tried.split(u';', Qt::SkipEmptyParts);
    // Without a choice Qt starts on X11 where there is a display (a Wayland session with one is preferred()'s).
    if (platforms.isEmpty() && isSet(environment, u"DISPLAY"_s))
        platforms = QStringList{u"xcb"_s};
    if (platforms.isEmpty() || platformName(platforms.constFirst()) != u"xcb"_s)
        return start;

    QString display = lastOption(arguments, u"display"_s);
    if (display.isEmpty())
        display = environment.value(u"DISPLAY"_s);
    // Without a display the X11 platform fails at once on its own.
    if (display.isEmpty() || answers(display))
        return start;

    platforms.removeIf([](const QString& platform) { return platformName(platform) == u"xcb"_s; });
    const qint64 seconds = std::chrono::duration_cast<std::chrono::seconds>(xServerAnswerLimit).count();
    const QString silent = u"no X server answered on display %1 within %2 s"_s.arg(display).arg(seconds);
    if (platforms.isEmpty())
        return {{}, {}, silent};
    return {platforms.join(u';'), silent, {}};
}

bool prefersSoftwareSceneGraph(const QProcessEnvironment& environment)
{
    return !isSet(environment, u"QT_QUICK_BACKEND"_s) && !isSet(environment, u"QMLSCENE_DEVICE"_s) &&
           !isSet(environment, u"QSG_RHI_BACKEND"_s);
}

} // namespace GuiPlatform
