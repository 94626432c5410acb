#include "platform/desktop/windowfocuswatch.h"

#include "platform/desktop/x11connection.h"

#include <QCoreApplication>
#include <QWindow>

#include <cstdlib>

#if QT_CONFIG(xcb)
#define PORTHIVE_HAS_XCB 1
#else
#define PORTHIVE_HAS_XCB 0
#endif

WindowFocusWatch::WindowFocusWatch(QWindow& window, QObject* parent)
    : QObject(parent)
    , m_window(&window)
{
#if PORTHIVE_HAS_XCB
    if (X11::connection()) {
        // Qt reads the connection's events; they reach this filter before Qt handles them.
        QCoreApplication::instance()->installNativeEventFilter(this);
        m_filtering = true;
        return;
    }
#endif
    connect(&window, &QWindow::activeChanged, this, [this] {
        if (m_window && m_window->isActive())
            Q_EMIT focusReceived();
    });
}

WindowFocusWatch::~WindowFocusWatch()
{
    if (m_filtering && QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
}

bool WindowFocusWatch::hasFocus() const
{
    if (!m_window)
        return false;
#if PORTHIVE_HAS_XCB
    xcb_connection_t* connection = m_filtering ? X11::connection() : nullptr;
    if (connection) {
        if (!m_window->handle())
            return false;
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
        const bool focused = reply && reply->focus == xcb_window_t(m_window->winId());
        free(reply);
        return focused;
    }
#endif
    return m_window->isActive();
}

bool WindowFocusWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*)
{
#if PORTHIVE_HAS_XCB
    // Before the window has a platform window there is nothing the X server could focus.
    if (eventType != "xcb_generic_event_t" || !m_window || !m_window->handle())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // Only the X server's own FocusIn: the top bit marks an event another client sent.
    if (event->response_type != XCB_FOCUS_IN)
        return false;
    const auto* focus = reinterpret_cast<const xcb_focus_in_event_t*>(event);
    // As Qt does: a FocusIn only because the pointer is over the window while the focus is elsewhere is none.
    if (focus->event == xcb_window_t(m_window->winId()) && focus->detail != XCB_NOTIFY_DETAIL_POINTER)
        Q_EMIT focusReceived();
#else
    Q_UNUSED(eventType);
    Q_UNUSED(message);
#endif
    // Qt handles the event as well.
    return false;
}
