// The drop-down on an X server of the test's own with a real window manager (openbox), as the tray's clicks drive
// it. Qt reports a window that lost the focus as inactive only 100 ms after the X server said so, and not at all
// when the focus came back within that time: a drop-down closed and opened again by a quick double click on the
// icon is never reported inactive in between, yet the next click elsewhere must hide it.
#include "app/dropdownwindow.h"
#include "platform/desktop/clipboard.h"
#include "support/apprig.h"
#include "support/manualclock.h"
#include "support/testhome.h"
#include "support/xserver.h"
#include "ui/windowcontext.h"

#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using Style = StatusWindowing::Style;

namespace {

constexpr int startTimeout = 30000;

class NullClipboard final : public Clipboard
{
public:
    void setPlainText(const QString&) override {}
};

// The test's own connection to the display, to see what the X server and the window manager did.
class XDisplay
{
public:
    explicit XDisplay(const QByteArray& name)
        : m_connection(xcb_connect(name.constData(), nullptr))
    {}
    ~XDisplay()
    {
        if (m_probe != XCB_NONE)
            xcb_destroy_window(m_connection, m_probe);
        xcb_disconnect(m_connection);
    }
    XDisplay(const XDisplay&) = delete;
    XDisplay& operator=(const XDisplay&) = delete;

    bool isConnected() const { return !xcb_connection_has_error(m_connection); }

    xcb_window_t root() const { return xcb_setup_roots_iterator(xcb_get_setup(m_connection)).data->root; }

    // The window that has the keyboard focus.
    xcb_window_t focus()
    {
        xcb_get_input_focus_reply_t* reply =
            xcb_get_input_focus_reply(m_connection, xcb_get_input_focus(m_connection), nullptr);
        const xcb_window_t window = reply ? reply->focus : xcb_window_t(XCB_NONE);
        free(reply);
        return window;
    }

    // What the X server would send the window when the focus leaves it, sent by this client instead.
    void sendFocusEvent(xcb_window_t window, uint8_t type)
    {
        xcb_focus_in_event_t event = {};
        event.response_type = type;
        event.detail = XCB_NOTIFY_DETAIL_NONLINEAR;
        event.event = window;
        event.mode = XCB_NOTIFY_MODE_NORMAL;
        // No mask: the event goes to the client that made the window.
        xcb_send_event(m_connection, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&event));
        xcb_flush(m_connection);
    }

    bool windowManagerRunning() { return hasProperty(root(), atom("_NET_SUPPORTING_WM_CHECK")); }

    // Asks the window manager for the frame of a window of this client's: once it answered, it has handled what
    // other clients asked of it before (a window's request to be activated).
    void askWindowManager()
    {
        if (m_probe == XCB_NONE) {
            m_probe = xcb_generate_id(m_connection);
            xcb_create_window(m_connection, XCB_COPY_FROM_PARENT, m_probe, root(), 0, 0, 1, 1, 0,
                              XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
        }
        xcb_delete_property(m_connection, m_probe, atom("_NET_FRAME_EXTENTS"));
        xcb_client_message_event_t message = {};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = m_probe;
        message.type = atom("_NET_REQUEST_FRAME_EXTENTS");
        xcb_send_event(m_connection, 0, root(),
                       XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                       reinterpret_cast<const char*>(&message));
        xcb_flush(m_connection);
    }
    bool windowManagerAnswered() { return hasProperty(m_probe, atom("_NET_FRAME_EXTENTS")); }

private:
    xcb_atom_t atom(const QByteArray& name)
    {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(
            m_connection, xcb_intern_atom(m_connection, 0, uint16_t(name.size()), name.constData()), nullptr);
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_NONE);
        free(reply);
        return value;
    }

    bool hasProperty(xcb_window_t window, xcb_atom_t name)
    {
        xcb_get_property_reply_t* property = xcb_get_property_reply(
            m_connection, xcb_get_property(m_connection, 0, window, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 1), nullptr);
        const bool present = property && xcb_get_property_value_length(property) > 0;
        free(property);
        return present;
    }

    xcb_connection_t* m_connection;
    xcb_window_t m_probe = XCB_NONE;
};

} // namespace

class TestDropDownFocus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void reopenedWindowHidesOnTheNextFocusLoss_data();
    void reopenedWindowHidesOnTheNextFocusLoss();
    void reopenedWindowThatNeverGotTheFocusStays();
    void lateReportOfALossTheFocusCameBackFromDoesNotHideIt();

private:
    DropDownWindow& makeWindow();
    // Shows the drop-down and waits until the window manager gave it the focus.
    void showFocused(DropDownWindow& window);
    // Waits until the window manager has handled what the shown window asked of it, and the window has the focus.
    void waitUntilFocused(DropDownWindow& window);
    bool hasFocus(DropDownWindow& window) { return m_x->focus() == xcb_window_t(window.view()->winId()); }
    // A click on the desktop, away from the window: the focus leaves it.
    bool clickElsewhere();

    QProcess m_windowManager;
    int m_clicks = 0;
    std::unique_ptr<XDisplay> m_x;
    std::unique_ptr<AppRig> m_rig;
    std::unique_ptr<PorthiveApp> m_app;
    NullClipboard m_clipboard;
    std::unique_ptr<WindowContext> m_context;
    ManualClock m_clock;
    std::unique_ptr<DropDownWindow> m_window;
};

void TestDropDownFocus::initTestCase()
{
    if (QGuiApplication::platformName() != u"xcb"_s)
        QSKIP("Xvfb is not installed (scripts/setup installs it)");
    for (const QString& tool : {u"openbox"_s, u"xdotool"_s}) {
        if (QStandardPaths::findExecutable(tool).isEmpty())
            QSKIP(qPrintable(tool + u" is not installed (scripts/setup installs it)"_s));
    }
    m_x = std::make_unique<XDisplay>(qgetenv("DISPLAY"));
    QVERIFY(m_x->isConnected());
    m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_windowManager.setStandardInputFile(QProcess::nullDevice());
    m_windowManager.start(u"openbox"_s, {});
    QVERIFY(m_windowManager.waitForStarted(startTimeout));
    QTRY_VERIFY_WITH_TIMEOUT(m_x->windowManagerRunning(), startTimeout);
}

void TestDropDownFocus::init()
{
    m_rig = std::make_unique<AppRig>();
    m_app = std::make_unique<PorthiveApp>(m_rig->environment(), QStringList{u"porthive"_s});
    m_context = std::make_unique<WindowContext>(m_app->analytics(), m_rig->workspace, m_clipboard);
}

void TestDropDownFocus::cleanup()
{
    m_window.reset();
    m_context.reset();
    m_app.reset();
    m_rig.reset();
}

void TestDropDownFocus::cleanupTestCase()
{
    m_x.reset();
    if (m_windowManager.state() != QProcess::NotRunning) {
        m_windowManager.terminate();
        if (!m_windowManager.waitForFinished(5000)) {
            m_windowManager.kill();
            m_windowManager.waitForFinished(5000);
        }
    }
}

DropDownWindow& TestDropDownFocus::makeWindow()
{
    const QVariantMap properties = {
        {u"store"_s, QVariant::fromValue<QObject*>(&m_app->store())},
        {u"settings"_s, QVariant::fromValue<QObject*>(&m_app->settings())},
        {u"updateController"_s, QVariant::fromValue<QObject*>(&m_app->softwareUpdateController())},
        {u"context"_s, QVariant::fromValue<QObject*>(m_context.get())},
    };
    m_window = std::make_unique<DropDownWindow>(properties, *m_context, m_clock);
    return *m_window;
}

void TestDropDownFocus::showFocused(DropDownWindow& window)
{
    window.show(Style::DropDown, QRect(900, 0, 22, 22));
    waitUntilFocused(window);
}

void TestDropDownFocus::waitUntilFocused(DropDownWindow& window)
{
    // The window asks to be activated as it shows; a click that came before the window manager handled that would
    // lose the focus to it again.
    QTRY_VERIFY_WITH_TIMEOUT(hasFocus(window), startTimeout);
    m_x->askWindowManager();
    QTRY_VERIFY_WITH_TIMEOUT(m_x->windowManagerAnswered(), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(hasFocus(window), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(window.view()->isActive(), startTimeout);
}

bool TestDropDownFocus::clickElsewhere()
{
    // A pixel aside each time: xdotool waits long for a move to where the pointer already is.
    const QString x = QString::number(200 + m_clicks++);
    QProcess xdotool;
    xdotool.start(u"xdotool"_s, {u"mousemove"_s, u"--sync"_s, x, u"600"_s, u"click"_s, u"1"_s});
    return xdotool.waitForFinished(startTimeout) && xdotool.exitCode() == 0;
}

void TestDropDownFocus::reopenedWindowHidesOnTheNextFocusLoss_data()
{
    QTest::addColumn<int>("reopenAfter");
    // A double click on the icon closes and opens it again within Qt's 100 ms; a slower pair of clicks lets Qt
    // report it inactive in between.
    QTest::newRow("at once") << 0;
    QTest::newRow("a double click later") << 40;
    QTest::newRow("a slow second click later") << 300;
}

void TestDropDownFocus::reopenedWindowHidesOnTheNextFocusLoss()
{
    QFETCH(int, reopenAfter);
    DropDownWindow& window = makeWindow();
    const QRect icon(900, 0, 22, 22);
    showFocused(window);

    window.toggle(icon);
    QVERIFY(!window.isVisible());
    // The second click of the pair.
    QTimer::singleShot(std::chrono::milliseconds(reopenAfter), Qt::PreciseTimer, &window,
                       [&window, icon] { window.toggle(icon); });
    QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), startTimeout);
    waitUntilFocused(window);

    QVERIFY(clickElsewhere());
    QTRY_VERIFY_WITH_TIMEOUT(!hasFocus(window), startTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), startTimeout);
}

void TestDropDownFocus::reopenedWindowThatNeverGotTheFocusStays()
{
    DropDownWindow& window = makeWindow();
    const QRect icon(900, 0, 22, 22);
    showFocused(window);

    // Shown again at once, as a window manager that refuses it the focus would leave it: the focus stays where
    // the X server put it when the window went, and Qt reports the window inactive once its 100 ms are up.
    window.view()->setFlag(Qt::WindowDoesNotAcceptFocus);
    window.toggle(icon);
    QTest::ignoreMessage(QtWarningMsg,
                         QRegularExpression(u"requestActivate\\(\\) called for .*WindowDoesNotAcceptFocus"_s));
    window.toggle(icon);
    QVERIFY(window.isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!window.view()->isActive(), startTimeout);
    QVERIFY(!hasFocus(window));
    QVERIFY(window.isVisible());
}

// Qt's report that the window went inactive can come after the focus came back: its xcb plugin decides 100 ms after
// a FocusOut, and a loaded machine may handle that report after the FocusIn that followed. Here a FocusOut that
// another client sends makes Qt report the window inactive while the X server still gives it the focus: it stays,
// and a real loss of the focus afterwards hides it.
void TestDropDownFocus::lateReportOfALossTheFocusCameBackFromDoesNotHideIt()
{
    DropDownWindow& window = makeWindow();
    showFocused(window);
    const auto id = xcb_window_t(window.view()->winId());

    m_x->sendFocusEvent(id, XCB_FOCUS_OUT);
    QTRY_VERIFY_WITH_TIMEOUT(!window.view()->isActive(), startTimeout);
    QVERIFY(window.isVisible());
    QVERIFY(hasFocus(window));

    // Qt hears of the focus again, as it did of the FocusIn that came back.
    m_x->sendFocusEvent(id, XCB_FOCUS_IN);
    QTRY_VERIFY_WITH_TIMEOUT(window.view()->isActive(), startTimeout);
    QVERIFY(clickElsewhere());
    QTRY_VERIFY_WITH_TIMEOUT(!window.isVisible(), startTimeout);
}

int main(int argc, char** argv)
{
    TestHome::requireIsolation();
    // Runs on an X server of its own; without Xvfb the platform stays offscreen and the test skips.
    XServer x;
    x.startForApplication();
    QGuiApplication app(argc, argv);
    TestDropDownFocus test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "tst_dropdownfocus.moc"
