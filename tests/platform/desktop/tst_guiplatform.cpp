/*
 * Tests how GuiPlatform picks the Qt platform plugin and the scene graph backend from the
 * environment and the command line. Each case gives variables as NAME=value strings, which
 * environmentOf turns into a QProcessEnvironment. The test then checks what preferred, choose and
 * prefersSoftwareSceneGraph return. choose also takes the arguments, with a program name put in
 * front, and a probe callback. The probe records the display an X server would be asked on and
 * reports whether it answers. The returned Start holds a platform string, a failure text and a
 * note that the X server was skipped.
 */
#include "platform/desktop/guiplatform.h"
#include "support/testhome.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestGuiPlatform : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void preferred_data();
    void preferred();
    void xServerThatDoesNotAnswerIsLeftOut_data();
    void xServerThatDoesNotAnswerIsLeftOut();
    void softwareSceneGraph_data();
    void softwareSceneGraph();

private:
    static QProcessEnvironment environmentOf(const QStringList& variables);
};

// Splits each entry at its first '=' only, so "A=b=c" gives A the value "b=c". "QT_QPA_PLATFORM="
// sets the variable to an empty value, which is not the same as leaving it unset.
QProcessEnvironment TestGuiPlatform::environmentOf(const QStringList& variables)
{
    QProcessEnvironment environment;
    for (const QString& variable : variables)
        environment.insert(variable.section(u'=', 0, 0), variable.section(u'=', 1));
    return environment;
}

void TestGuiPlatform::preferred_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QString>("platform");

    // A null string: preferred returns empty when the user's or the session's own choice is to
    // stand.
    const QString keep;
    // X11 first; Wayland when no X server answers.
    const QString xcbFirst = u"xcb;wayland"_s;
    // xcb comes first only in a Wayland session, shown by the session type or a non-empty
    // WAYLAND_DISPLAY, that also has a non-empty DISPLAY, while QT_QPA_PLATFORM is unset or empty.
    QTest::newRow("wayland session with XWayland")
        << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:0"_s} << xcbFirst;
    QTest::newRow("session type alone") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:1"_s} << xcbFirst;
    QTest::newRow("wayland display alone") << QStringList{u"WAYLAND_DISPLAY=wayland-1"_s, u"DISPLAY=:0"_s} << xcbFirst;
    QTest::newRow("empty choice is no choice")
        << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:0"_s, u"QT_QPA_PLATFORM="_s} << xcbFirst;
    // Without DISPLAY there is no X server to put first.
    QTest::newRow("wayland without X11") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s}
                                         << keep;
    QTest::newRow("empty DISPLAY") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY="_s} << keep;
    // Any non-empty QT_QPA_PLATFORM is left alone, whether it names wayland, a list or xcb.
    QTest::newRow("the user's wayland") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:0"_s,
                                                       u"QT_QPA_PLATFORM=wayland"_s}
                                        << keep;
    QTest::newRow("the user's list") << QStringList{u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:0"_s,
                                                    u"QT_QPA_PLATFORM=wayland;xcb"_s}
                                     << keep;
    QTest::newRow("the user's xcb") << QStringList{u"XDG_SESSION_TYPE=wayland"_s, u"DISPLAY=:0"_s,
                                                   u"QT_QPA_PLATFORM=xcb"_s}
                                    << keep;
    QTest::newRow("X11 session") << QStringList{u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s} << keep;
    // An empty WAYLAND_DISPLAY does not mark a Wayland session.
    QTest::newRow("empty wayland display") << QStringList{u"WAYLAND_DISPLAY="_s, u"DISPLAY=:0"_s} << keep;
    QTest::newRow("console") << QStringList{u"XDG_SESSION_TYPE=tty"_s} << keep;
    QTest::newRow("nothing set") << QStringList{} << keep;
}

void TestGuiPlatform::preferred()
{
    QFETCH(QStringList, variables);
    QFETCH(QString, platform);
    QCOMPARE(GuiPlatform::preferred(environmentOf(variables)), platform);
}

void TestGuiPlatform::xServerThatDoesNotAnswerIsLeftOut_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("answers");
    // The display the X server is asked on; empty when it is not asked at all.
    QTest::addColumn<QString>("asked");
    QTest::addColumn<QString>("platform");
    QTest::addColumn<bool>("fails");

    const QStringList waylandSession{u"XDG_SESSION_TYPE=wayland"_s, u"WAYLAND_DISPLAY=wayland-0"_s, u"DISPLAY=:0"_s};
    const QStringList x11Session{u"XDG_SESSION_TYPE=x11"_s, u"DISPLAY=:0"_s};
    const QStringList none;
    // A silent X server in a Wayland session drops xcb and leaves wayland without failing. The
    // same in an X11 session has nothing to fall back on, so it fails.
    QTest::newRow("wayland session, X answers")
        << waylandSession << none << true << u":0"_s << u"xcb;wayland"_s << false;
    QTest::newRow("wayland session, X silent") << waylandSession << none << false << u":0"_s << u"wayland"_s << false;
    QTest::newRow("X11 session, X answers") << x11Session << none << true << u":0"_s << QString() << false;
    QTest::newRow("X11 session, X silent") << x11Session << none << false << u":0"_s << QString() << true;
    QTest::newRow("DISPLAY alone, X silent")
        << QStringList{u"DISPLAY=:3"_s} << none << false << u":3"_s << QString() << true;
    QTest::newRow("no display") << QStringList{u"XDG_SESSION_TYPE=tty"_s} << none << false << QString() << QString()
                                << false;
    // A user choice that does not include xcb means no X server is probed at all.
    QTest::newRow("the user's wayland") << waylandSession + QStringList{u"QT_QPA_PLATFORM=wayland"_s} << none << false
                                        << QString() << QString() << false;
    QTest::newRow("the user's offscreen")
        << x11Session + QStringList{u"QT_QPA_PLATFORM=offscreen"_s} << none << false << QString() << QString() << false;
    QTest::newRow("the user's xcb, X silent")
        << x11Session + QStringList{u"QT_QPA_PLATFORM=xcb"_s} << none << false << u":0"_s << QString() << true;
    // From the user's list only xcb is removed when X is silent: "xcb;offscreen" becomes
    // "offscreen".
    QTest::newRow("the user's list, X silent") << x11Session + QStringList{u"QT_QPA_PLATFORM=xcb;offscreen"_s} << none
                                               << false << u":0"_s << u"offscreen"_s << false;
    // A -platform or --platform argument overrides QT_QPA_PLATFORM and the session. An xcb entry
    // with options such as "xcb:nograb" is still treated as xcb.
    QTest::newRow("the user's argument wins")
        << x11Session << QStringList{u"-platform"_s, u"wayland"_s} << false << QString() << QString() << false;
    QTest::newRow("the user's argument, X silent")
        << waylandSession << QStringList{u"--platform"_s, u"xcb:nograb;wayland"_s} << false << u":0"_s << u"wayland"_s
        << false;
    // A -display argument replaces DISPLAY as the display that is probed.
    QTest::newRow("the user's display") << x11Session << QStringList{u"-display"_s, u":7"_s} << false << u":7"_s
                                        << QString() << true;
}

// Qt waits for ever for an X server that takes the connection and never answers; one that does not answer in time
// is left out as one that is not there.
void TestGuiPlatform::xServerThatDoesNotAnswerIsLeftOut()
{
    QFETCH(QStringList, variables);
    QFETCH(QStringList, arguments);
    QFETCH(bool, answers);
    QFETCH(QString, asked);
    QFETCH(QString, platform);
    QFETCH(bool, fails);

    QStringList askedOn;
    const GuiPlatform::Start start = GuiPlatform::choose(
        environmentOf(variables), QStringList{u"porthive"_s} + arguments, [&](const QString& display) {
            askedOn.append(display);
            return answers;
        });
    // The probe runs at most once per choice: the asked list holds one display or nothing.
    QCOMPARE(askedOn, asked.isEmpty() ? QStringList() : QStringList{asked});
    QCOMPARE(start.platform, platform);
    QCOMPARE(!start.failure.isEmpty(), fails);
    if (fails)
        QCOMPARE(start.failure, u"no X server answered on display %1 within 5 s"_s.arg(asked));
    // The skipped note is set exactly when the probe was asked, got no answer, and the choice did
    // not fail.
    QCOMPARE(!start.xServerSkipped.isEmpty(), !asked.isEmpty() && !answers && !fails);
}

// Software is preferred only when none of the backend variables is set to a non-empty value. Even
// the user's own "software" gives false, because the user's setting is then left to act by itself.
void TestGuiPlatform::softwareSceneGraph_data()
{
    QTest::addColumn<QStringList>("variables");
    QTest::addColumn<bool>("software");
    QTest::newRow("no choice") << QStringList{u"DISPLAY=:0"_s} << true;
    QTest::newRow("empty choice is no choice") << QStringList{u"QT_QUICK_BACKEND="_s, u"QSG_RHI_BACKEND="_s} << true;
    QTest::newRow("the user's backend") << QStringList{u"QT_QUICK_BACKEND=rhi"_s} << false;
    QTest::newRow("the user's software backend") << QStringList{u"QT_QUICK_BACKEND=software"_s} << false;
    // QMLSCENE_DEVICE counts as a user choice just as QT_QUICK_BACKEND does.
    QTest::newRow("the older name") << QStringList{u"QMLSCENE_DEVICE=rhi"_s} << false;
    QTest::newRow("the user's graphics API") << QStringList{u"QSG_RHI_BACKEND=opengl"_s} << false;
}

void TestGuiPlatform::softwareSceneGraph()
{
    QFETCH(QStringList, variables);
    QFETCH(bool, software);
    QCOMPARE(GuiPlatform::prefersSoftwareSceneGraph(environmentOf(variables)), software);
}

PORTHIVE_TEST_MAIN(TestGuiPlatform)
#include "tst_guiplatform.moc"
