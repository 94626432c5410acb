#include "discovery/launchenvironment.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace LaunchEnvironment;

using Entries = QList<QByteArray>;
Q_DECLARE_METATYPE(std::optional<Variables>)
Q_DECLARE_METATYPE(std::optional<Entries>)
Q_DECLARE_METATYPE(Variables)

char* toString(const std::optional<Variables>& variables)
{
    if (!variables)
        return QTest::toString(u"absent"_s);
    QStringList entries;
    for (auto variable = variables->cbegin(); variable != variables->cend(); ++variable)
        entries.append(variable.key() + u'=' + variable.value());
    return QTest::toString(u'{' + entries.join(u", "_s) + u'}');
}

class TestLaunchEnvironment : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void given_data();
    void given();
    void givenBesideTheTerminalsName();
    void exportTextSetsExactlyTheVariables();
    void exportTextInEveryShell_data();
    void exportTextInEveryShell();
    void shownAssignments_data();
    void shownAssignments();
    void settable_data();
    void settable();
    void exportTextRunsNoUnsettableName();
};

void TestLaunchEnvironment::given_data()
{
    QTest::addColumn<std::optional<Entries>>("launcher");
    // What a fresh login shell of the user exports, where it could be read.
    QTest::addColumn<std::optional<Entries>>("login");
    // This program's own environment.
    QTest::addColumn<Entries>("own");
    // What the shell it was typed into started with, where there is one.
    QTest::addColumn<std::optional<Entries>>("shell");
    QTest::addColumn<std::optional<Variables>>("given");

    const std::optional<Entries> unread;
    // The desktop session gives this program and the terminal the same variables; the terminal adds its own to
    // its shell, and the shell's start-up files export more.
    const Entries session{"HOME=/home/al", "PATH=/usr/bin", "LANG=C.UTF-8", "DISPLAY=:0"};
    const Entries terminal = session + Entries{"TERM=xterm-256color", "COLORTERM=truecolor", "WINDOWID=77"};
    const Entries rc{"LS_COLORS=rs=0:di=01;34", "PNPM_HOME=/home/al/.pnpm", "GITHUB_TOKEN=ghp_x"};
    const Entries login = session + rc + Entries{"PATH=/home/al/.pnpm:/usr/bin", "SHLVL=1", "_=/usr/bin/env"};
    const Entries typed = terminal + rc +
                          Entries{"FOO=1",
                                  "PORT=4200",
                                  "_=/usr/bin/npm",
                                  "SHLVL=2",
                                  "PWD=/home/al/web",
                                  "OLDPWD=/home/al",
                                  "PATH=/opt/node/bin:/usr/bin"};
    QTest::newRow("typed: what the terminal and the start-up files set is not given")
        << std::optional(typed) << std::optional(login) << session << std::optional(terminal)
        << std::optional(Variables{{u"FOO"_s, u"1"_s}, {u"PORT"_s, u"4200"_s}});
    // Nothing tells what the start-up files set: nothing is given on that evidence.
    QTest::newRow("typed, the login environment unread: nothing can be told")
        << std::optional(typed) << unread << session << std::optional(terminal) << std::optional<Variables>();
    QTest::newRow("typed over what the start-up files export")
        << std::optional(Entries{"PORT=4200", "MYTOOL_DIR=/opt/v2"})
        << std::optional(Entries{"PORT=3000", "MYTOOL_DIR=/opt/v2"}) << session << unread
        << std::optional(Variables{{u"PORT"_s, u"4200"_s}});
    // The session the relaunch runs in is the user's current one, whoever started the server with another.
    QTest::newRow("another session's identity")
        << std::optional(Entries{"HOME=/srv/other", "USER=ci", "LOGNAME=ci", "SHELL=/bin/zsh", "DISPLAY=:9",
                                 "WAYLAND_DISPLAY=wayland-1", "XAUTHORITY=/tmp/xauth", "XDG_RUNTIME_DIR=/run/user/9",
                                 "XDG_SESSION_ID=c9", "XDG_SESSION_TYPE=x11", "SSH_AUTH_SOCK=/tmp/agent",
                                 "DBUS_SESSION_BUS_ADDRESS=unix:path=/run/user/9/bus", "PORT=4300"})
        << std::optional(login) << session << unread << std::optional(Variables{{u"PORT"_s, u"4300"_s}});
    // Read-only or special in bash, zsh or dash: `export UID=0` fails, `export path=x` empties PATH in zsh.
    QTest::newRow("what a shell will not assign")
        << std::optional(Entries{"UID=0", "EUID=0", "SHELLOPTS=braceexpand", "BASHOPTS=cmdhist", "PPID=1",
                                 "path=/usr/bin", "HISTCMD=3", "RANDOM=4", "IFS= ", "PS1=$ ", "PORT=4300"})
        << std::optional(Entries{}) << Entries{} << unread << std::optional(Variables{{u"PORT"_s, u"4300"_s}});
    // npm, make and node's watch mode set these for what they run; run again, they set them again.
    QTest::newRow("what a tool chain sets for what it runs")
        << std::optional(Entries{"npm_command=exec", "npm_config_cache=/home/al/.npm", "npm_lifecycle_event=dev",
                                 "INIT_CWD=/home/al/web", "NODE=/usr/bin/node", "MAKEFLAGS=", "MAKELEVEL=1",
                                 "MFLAGS=", "MAKE_TERMERR=/dev/pts/6", "NODE_CHANNEL_FD=3",
                                 "NODE_CHANNEL_SERIALIZATION_MODE=json", "WATCH_REPORT_DEPENDENCIES=1", "PORT=4960"})
        << std::optional(Entries{}) << Entries{} << unread << std::optional(Variables{{u"PORT"_s, u"4960"_s}});
    // A profile that adds to a list each time it runs: the session already has the value a relaunch gets again.
    QTest::newRow("the session's value, which the login files extend again")
        << std::optional(Entries{"LIBRARY_PATH=/opt/lib"}) << std::optional(Entries{"LIBRARY_PATH=/opt/lib:/opt/lib"})
        << Entries{"LIBRARY_PATH=/opt/lib"} << unread << std::optional(Variables{});
    // getenv takes the first of a name, so the launch ran with NODE_ENV=test here.
    QTest::newRow("the first entry of a name counts")
        << std::optional(Entries{"NODE_ENV=test", "NODE_ENV=production"}) << std::optional(Entries{"NODE_ENV=test"})
        << Entries{} << unread << std::optional(Variables{});
    QTest::newRow("given over the user's own value")
        << std::optional(Entries{"NODE_ENV=production", "LANG=C.UTF-8"})
        << std::optional(Entries{"NODE_ENV=development", "LANG=C.UTF-8"}) << Entries{} << unread
        << std::optional(Variables{{u"NODE_ENV"_s, u"production"_s}});
    QTest::newRow("a start-up file's value changed since the login environment was read")
        << std::optional(Entries{"PNPM_HOME=/opt/pnpm"}) << std::optional(login) << session << unread
        << std::optional(Variables{{u"PNPM_HOME"_s, u"/opt/pnpm"_s}});
    // bash -c that ran the command in its own process: no shell of the user's between it and what started it.
    // tmux runs it in a pane and says so; a relaunch runs in no pane.
    QTest::newRow("started by another program: what it set beyond the user's environment")
        << std::optional(login + Entries{"PORT=4300", "TMUX_PANE=%1", "TMUX=/tmp/tmux-0/default,9,0",
                                         "TERM=tmux-256color", "NODE_OPTIONS=--inspect"})
        << std::optional(login) << session << unread
        << std::optional(Variables{{u"NODE_OPTIONS"_s, u"--inspect"_s}, {u"PORT"_s, u"4300"_s}});
    QTest::newRow("the shell had it with another value")
        << std::optional(Entries{"X=2", "Y=1"}) << std::optional(Entries{"X=1"}) << Entries{}
        << std::optional(Entries{"X=1", "Y=1"}) << std::optional(Variables{{u"X"_s, u"2"_s}});
    QTest::newRow("the environment cannot be read")
        << unread << std::optional(login) << session << std::optional(terminal) << std::optional(Variables{});
    QTest::newRow("names a shell cannot assign")
        << std::optional(Entries{"BASH_FUNC_x%%=() { :; }", "1X=a", "A-B=c", "OK_1=d"}) << std::optional(Entries{})
        << Entries{} << unread << std::optional(Variables{{u"OK_1"_s, u"d"_s}});
    QTest::newRow("a value that is no text")
        << std::optional(Entries{"PORT=1", QByteArray("NAME=\xff", 6)}) << std::optional(Entries{}) << Entries{}
        << unread << std::optional<Variables>();
    QTest::newRow("a value that is no text, not given")
        << std::optional(Entries{"PORT=1", QByteArray("NAME=\xff", 6)})
        << std::optional(Entries{QByteArray("NAME=\xff", 6)}) << Entries{} << unread
        << std::optional(Variables{{u"PORT"_s, u"1"_s}});

    // This program's own launches: the shell it ran in named the variables it was given.
    QTest::newRow("launched here, shell replaced by the launch")
        << std::optional(
               Entries{"PORTHIVE_LAUNCH_ENVIRONMENT=100:PORT", "PORT=4200", "NVM_DIR=/home/al/.nvm", "FROM_RC=1"})
        << std::optional(Entries{}) << Entries{} << unread << std::optional(Variables{{u"PORT"_s, u"4200"_s}});
    QTest::newRow("launched here, the shell's child")
        << std::optional(Entries{"PORTHIVE_LAUNCH_ENVIRONMENT=99:", "FROM_RC=1"}) << std::optional(Entries{})
        << Entries{} << unread << std::optional(Variables{});
    QTest::newRow("launched here, the login environment unread: the marker says")
        << std::optional(Entries{"PORTHIVE_LAUNCH_ENVIRONMENT=99:PORT", "PORT=4200", "GITHUB_TOKEN=ghp_x"}) << unread
        << Entries{} << unread << std::optional(Variables{{u"PORT"_s, u"4200"_s}});
    QTest::newRow("a marker inherited from elsewhere")
        << std::optional(Entries{"PORTHIVE_LAUNCH_ENVIRONMENT=7:PORT", "PORT=4200", "DEBUG=1"})
        << std::optional(Entries{}) << Entries{}
        << std::optional(Entries{"PORTHIVE_LAUNCH_ENVIRONMENT=7:PORT", "PORT=4200"})
        << std::optional(Variables{{u"DEBUG"_s, u"1"_s}});
}

void TestLaunchEnvironment::given()
{
    QFETCH(std::optional<Entries>, launcher);
    QFETCH(std::optional<Entries>, login);
    QFETCH(Entries, own);
    QFETCH(std::optional<Entries>, shell);
    QFETCH(std::optional<Variables>, given);
    const Launcher launch{100, 99, launcher, login, own, shell, std::nullopt};
    QCOMPARE(LaunchEnvironment::given(launch), given);
}

// A start-up file that puts the terminal's name in a variable (GPG_TTY=$(tty)) gives each terminal its own value:
// the launch's is the files' own, not given. The same value the files do not set is.
void TestLaunchEnvironment::givenBesideTheTerminalsName()
{
    const Entries login{"GPG_TTY=not a tty", "PATH=/usr/bin"};
    Launcher launch{
        100, 99, Entries{"GPG_TTY=/dev/pts/6", "MY_TTY=/dev/pts/6", "PORT=1"}, login, {}, {}, u"/dev/pts/6"_s};
    QCOMPARE(LaunchEnvironment::given(launch),
             std::optional(Variables{{u"MY_TTY"_s, u"/dev/pts/6"_s}, {u"PORT"_s, u"1"_s}}));
    // Another terminal's name is no value the files gave this launch.
    launch.terminal = u"/dev/pts/9"_s;
    QCOMPARE(
        LaunchEnvironment::given(launch),
        std::optional(Variables{{u"GPG_TTY"_s, u"/dev/pts/6"_s}, {u"MY_TTY"_s, u"/dev/pts/6"_s}, {u"PORT"_s, u"1"_s}}));
}

// Every login shell this program runs a relaunch in reads the marker as written, and runs the command after an
// assignment it refuses: zsh reads "$$:P" as a modifier, bash refuses a read-only name.
void TestLaunchEnvironment::exportTextInEveryShell_data()
{
    QTest::addColumn<QString>("shell");
    QTest::addColumn<QStringList>("arguments");
    QTest::newRow("bash") << u"/bin/bash"_s << QStringList{u"-c"_s};
    QTest::newRow("zsh") << u"/usr/bin/zsh"_s << QStringList{u"-c"_s};
    QTest::newRow("dash") << u"/bin/dash"_s << QStringList{u"-c"_s};
    QTest::newRow("sh") << u"/bin/sh"_s << QStringList{u"-c"_s};
    // fish runs it through sh.
    QTest::newRow("fish") << u"/usr/bin/fish"_s << QStringList{u"--no-config"_s, u"-c"_s};
}

void TestLaunchEnvironment::exportTextInEveryShell()
{
    QFETCH(QString, shell);
    QFETCH(QStringList, arguments);
    if (!QFileInfo(shell).isExecutable())
        QSKIP("not installed here");
    const Variables variables{{u"PORT"_s, u"4200"_s}, {u"PREFIX"_s, u"/opt/x"_s}, {u"READONLY_ONE"_s, u"x"_s}};
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const QString& carrier : carriers(variables))
        environment.insert(carrier.section(u'=', 0, 0), carrier.section(u'=', 1));
    QString text = u"readonly READONLY_ONE 2>/dev/null; "_s + exportText(variables) + u"env -0"_s;
    if (shell.endsWith(u"fish"_s)) {
        QString quoted = text;
        quoted.replace(u"'"_s, u"\\'"_s);
        text = u"exec /bin/sh -c '"_s + quoted + u'\'';
    }
    QProcess process;
    process.setProcessEnvironment(environment);
    process.start(shell, arguments + QStringList{text});
    QVERIFY(process.waitForStarted(30000));
    QVERIFY(process.waitForFinished(30000));
    const QList<QByteArray> entries = process.readAllStandardOutput().split('\0');
    QVERIFY2(entries.contains("PORT=4200") && entries.contains("PREFIX=/opt/x"), process.readAllStandardError());
    const auto marker = std::find_if(entries.cbegin(), entries.cend(), [](const QByteArray& entry) {
        return entry.startsWith("PORTHIVE_LAUNCH_ENVIRONMENT=");
    });
    QVERIFY(marker != entries.cend());
    QVERIFY2(marker->endsWith(":PORT,PREFIX,READONLY_ONE"), marker->constData());
    bool numbered = false;
    marker->sliced(28).split(':').constFirst().toInt(&numbered);
    QVERIFY2(numbered, marker->constData());
}

// The text sets the variables for the command as they are, whatever they hold, and runs nothing in them.
void TestLaunchEnvironment::exportTextSetsExactlyTheVariables()
{
    const Variables variables{{u"EMPTY"_s, QString()},
                              {u"PORT"_s, u"4200"_s},
                              {u"SPACES"_s, u"My App"_s},
                              {u"TRICKY"_s, u"it's $(id) `id` \\ \"q\""_s},
                              {u"UNICODE"_s, u"Grüße"_s}};
    QCOMPARE(assignmentText(variables),
             u"EMPTY='' PORT=4200 SPACES='My App' TRICKY='it'\\''s $(id) `id` \\ \"q\"' UNICODE='Grüße' "_s);
    for (const QString& shell : {u"/bin/sh"_s, u"/bin/bash"_s, u"/usr/bin/zsh"_s}) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString& carrier : carriers(variables))
            environment.insert(carrier.section(u'=', 0, 0), carrier.section(u'=', 1));
        process.setProcessEnvironment(environment);
        // The values are not in the shell's arguments, which every user of the machine may read.
        const QStringList arguments{u"-c"_s, exportText(variables) + u"env -0"_s};
        QVERIFY(!arguments.join(u' ').contains(u"4200"_s) && !arguments.join(u' ').contains(u"My App"_s));
        process.start(shell, arguments);
        QVERIFY(process.waitForStarted(30000));
        const qint64 pid = process.processId();
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QList<QByteArray> entries = process.readAllStandardOutput().split('\0');
        for (auto variable = variables.cbegin(); variable != variables.cend(); ++variable)
            QVERIFY2(entries.contains((variable.key() + u'=' + variable.value()).toUtf8()), qPrintable(shell));
        // The marker names the shell and what it was given.
        const QByteArray marker =
            "PORTHIVE_LAUNCH_ENVIRONMENT=" + QByteArray::number(pid) + ":EMPTY,PORT,SPACES,TRICKY,UNICODE";
        QVERIFY2(entries.contains(marker), qPrintable(shell));
        // The carriers go before the command runs.
        QVERIFY(std::none_of(entries.cbegin(), entries.cend(),
                             [](const QByteArray& entry) { return entry.startsWith("PORTHIVE_GIVEN_"); }));
    }
}

void TestLaunchEnvironment::shownAssignments_data()
{
    QTest::addColumn<Variables>("variables");
    QTest::addColumn<QString>("shown");
    const QString pem = u"-----BEGIN RSA PRIVATE KEY-----\nMIIEowIBAAKCAQEA7\n-----END RSA PRIVATE KEY-----"_s;
    QTest::newRow("none") << Variables{} << QString();
    QTest::newRow("as typed, in name order")
        << Variables{{u"PORT"_s, u"4321"_s}, {u"HOST"_s, u"0.0.0.0"_s}, {u"TITLE"_s, u"My App"_s}}
        << u"HOST=0.0.0.0 PORT=4321 TITLE='My App' "_s;
    QTest::newRow("a secret name with spaces in its value")
        << Variables{{u"DB_PASSWORD"_s, u"correct horse battery staple"_s}, {u"PORT"_s, u"1"_s}}
        << u"DB_PASSWORD=<redacted> PORT=1 "_s;
    QTest::newRow("a private key block") << Variables{{u"SIGNING"_s, pem}} << u"SIGNING=<redacted> "_s;
    QTest::newRow("a url with a password in its query")
        << Variables{{u"DATABASE_URL"_s, u"postgresql://h/app?user=app&password=hunter2"_s}}
        << u"DATABASE_URL=<redacted> "_s;
    QTest::newRow("a url with a password")
        << Variables{{u"DATABASE_URL"_s, u"postgres://app:hunter2@db/app"_s}} << u"DATABASE_URL=<redacted> "_s;
    QTest::newRow("an issued key under a plain name")
        << Variables{{u"STRIPE"_s, u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"_s}} << u"STRIPE=<redacted> "_s;
    QTest::newRow("a bearer credential") << Variables{{u"HEADER"_s, u"Bearer abc"_s}} << u"HEADER=<redacted> "_s;
    QTest::newRow("a long value is cut") << Variables{{u"BIG"_s, QString(128 * 1024, u'a')}}
                                         << u"BIG='"_s + QString(37, u'a') + u"\u2026' "_s;
    QTest::newRow("a line break is kept for the view to show")
        << Variables{{u"MOTD"_s, u"one\ntwo"_s}} << u"MOTD='one\ntwo' "_s;
}

// Nothing of a secret value is shown, however it is spread over words and lines.
void TestLaunchEnvironment::shownAssignments()
{
    QFETCH(Variables, variables);
    QFETCH(QString, shown);
    QCOMPARE(LaunchEnvironment::shownAssignments(variables), shown);
}

void TestLaunchEnvironment::settable_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("settable");
    QTest::newRow("a plain variable") << u"PORT"_s << u"4321"_s << true;
    QTest::newRow("an empty value") << u"EMPTY"_s << QString() << true;
    QTest::newRow("any text") << u"TITLE"_s << u"it's $(id) \u00fc"_s << true;
    QTest::newRow("shell code in the name") << u"A$(touch X)"_s << u"1"_s << false;
    QTest::newRow("a digit first") << u"1X"_s << u"1"_s << false;
    QTest::newRow("no name") << QString() << u"1"_s << false;
    QTest::newRow("a letter beyond ASCII") << u"GR\u00dcSSE"_s << u"1"_s << false;
    QTest::newRow("a variable every shell sets") << u"PATH"_s << u"/tmp"_s << false;
    QTest::newRow("what a terminal says about itself") << u"TERM"_s << u"xterm"_s << false;
    QTest::newRow("what a shell will not assign") << u"UID"_s << u"0"_s << false;
    QTest::newRow("the session's home") << u"HOME"_s << u"/srv/other"_s << false;
    QTest::newRow("what npm sets for its scripts") << u"npm_config_cache"_s << u"/tmp"_s << false;
    QTest::newRow("the launch's own marker") << markerName() << u"1:PORT"_s << false;
    QTest::newRow("a NUL in the value") << u"PORT"_s << QString(u"1\0x"_s) << false;
    QTest::newRow("half a surrogate pair") << u"PORT"_s << QString(QChar(0xDC00)) << false;
}

void TestLaunchEnvironment::settable()
{
    QFETCH(QString, name);
    QFETCH(QString, value);
    QFETCH(bool, settable);
    QCOMPARE(isSettable(name, value), settable);
}

// Whoever hands it a name, the shell text holds only names that pass the rule.
void TestLaunchEnvironment::exportTextRunsNoUnsettableName()
{
    QTemporaryDir scratch;
    QVERIFY(scratch.isValid());
    const QString marker = scratch.filePath(u"PWNED"_s);
    const Variables variables{
        {u"A$(touch %1)"_s.arg(marker), u"1"_s}, {u"B;touch %1;C"_s.arg(marker), u"2"_s}, {u"PORT"_s, u"4321"_s}};
    QVERIFY(!exportText(variables).contains(u"touch"_s));
    QCOMPARE(carriers(variables), QStringList{u"PORTHIVE_GIVEN_PORT=4321"_s});

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(u"PORTHIVE_GIVEN_PORT"_s, u"4321"_s);
    process.setProcessEnvironment(environment);
    process.start(u"/bin/sh"_s, {u"-c"_s, exportText(variables) + u"printf %s \"$PORT\""_s});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), QByteArray("4321"));
    QVERIFY(!QFile::exists(marker));
}

QTEST_GUILESS_MAIN(TestLaunchEnvironment)
#include "tst_launchenvironment.moc"
