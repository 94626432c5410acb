#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>

class QWindow;

// Tells when the window system gives a window the keyboard focus, as it gives it, and whether the window has it. On
// X11 that is the FocusIn the X server delivers to the window (one another client sends does not count) and the X
// server's input focus: Qt reports a window that lost the focus as inactive only 100 ms later, and not at all when
// the focus came back within that time, so the window's activeChanged misses a focus that left and returned quickly
// (a window hidden and shown again by a double click), and its report of a loss may come after the focus returned.
// Elsewhere it is the window's activation.
class WindowFocusWatch final : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT

public:
    explicit WindowFocusWatch(QWindow& window, QObject* parent = nullptr);
    ~WindowFocusWatch() override;

    // Whether the window has the focus now, as the window system says: on X11 the X server's input focus (asked
    // of it, a round trip), elsewhere the window's activation.
    bool hasFocus() const;

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

Q_SIGNALS:
    // The window got the focus. It may have had it already as far as Qt knows.
    void focusReceived();

private:
    QPointer<QWindow> m_window;
    bool m_filtering = false;
};
