#pragma once

#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <chrono>
#include <functional>

// Which Qt platform plugin the application starts on, and how its window is drawn.
namespace GuiPlatform {

// "xcb;wayland" in a Wayland session that also offers X11 (XWayland) when the user has not chosen a platform
// (QT_QPA_PLATFORM unset or empty); otherwise empty, which keeps Qt's own choice. The tray window places itself
// under its icon and the X11 tray exists only on X11: on Wayland a client may not place its windows. Qt tries the
// platforms in order, so a DISPLAY with no X server behind it ends on Wayland instead of aborting.
QString preferred(const QProcessEnvironment& environment);

// How long the X server has to answer a connection before the start goes on without it. One that is started on
// demand (XWayland) answers well within it.
inline constexpr std::chrono::milliseconds xServerAnswerLimit{5000};

// Whether the X server that `display` names answers a connection within `limit`, asked the way Qt connects
// (libxcb, with the user's X authority). An X server that takes the connection and never answers holds a thread of
// its own until it does: it is left behind, asleep.
bool xServerAnswers(const QString& display, std::chrono::milliseconds limit);

// Whether an X server answers on `display`, in the time it is given.
using XServerCheck = std::function<bool(const QString& display)>;

struct Start
{
    // Given to Qt as -platform after the user's own arguments; empty keeps Qt's own choice.
    QString platform;
    // Why X11 was left out of the platforms Qt tries; empty when it was not.
    QString xServerSkipped;
    // Why the application cannot start at all (X11 was the only platform and no X server answers); empty when it
    // can.
    QString failure;
};

// preferred(), unless the first platform Qt would try (the user's -platform argument, preferred(), QT_QPA_PLATFORM,
// or Qt's own X11 where DISPLAY is set) is X11 and no X server answers on the display (`-display`, or DISPLAY)
// within xServerAnswerLimit: Qt would wait for it forever. The platforms after X11 are tried instead, as when no X
// server is there at all; with none left the start fails. `arguments` are the program's own, its name first.
Start choose(const QProcessEnvironment& environment, const QStringList& arguments);
// The same with the X server asked through `answers`.
Start choose(const QProcessEnvironment& environment, const QStringList& arguments, const XServerCheck& answers);

// True unless the user chose a scene graph (QT_QUICK_BACKEND, its older name QMLSCENE_DEVICE, or QSG_RHI_BACKEND):
// the window is a short list that Qt Quick's software renderer draws the same, while the GPU path loads the GL
// driver into the process and keeps it there for the rest of the day.
bool prefersSoftwareSceneGraph(const QProcessEnvironment& environment);

} // namespace GuiPlatform
