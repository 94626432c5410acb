#include "base/showntext/redaction.h"
#include "displaytext.h"
#include "listvalues.h"
#include "savedrowlogic.h"
#include "serverrowlogic.h"
#include "support/testhome.h"

#include <QJsonObject>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace ListValues;

Q_DECLARE_METATYPE(LaunchEnvironment::Variables)

namespace {

const QString home = u"/home/al"_s;

const QColor red = QColor::fromRgbF(1.0f, 0.38f, 0.36f);
const QColor amber = QColor::fromRgbF(1.0f, 0.78f, 0.22f);
const QColor orange = QColor::fromRgbF(1.0f, 0.66f, 0.2f);
const QColor green = QColor::fromRgbF(0.27f, 0.83f, 0.46f);
const QColor viteAccent = QColor::fromRgbF(0.67f, 0.45f, 1.0f);
const QColor agentAccent = QColor::fromRgbF(0.36f, 0.62f, 1.0f);

QColor alpha(QColor color, qreal opacity)
{
    color.setAlphaF(float(opacity));
    return color;
}

ServerLogSession session(const QString& path)
{
    return ServerLogSession{QUuid::createUuid(), path, QUrl::fromLocalFile(u"/logs/a.log"_s), now};
}

LocalServer detailed()
{
    LocalServer s = server(4120, 3000, RuntimeKind::Vite, u"/home/al/code/shop"_s);
    s.processExecutable = u"/home/al/.nvm/versions/node/bin/node"_s;
    s.processWorkingDirectory = u"/home/al/code/shop"_s;
    s.parentProcessSummary = u"zsh pid 88"_s;
    s.displayCommandLine = u"cd /home/al/code/shop && PORT=3000 /usr/local/bin/node ./node_modules/.bin/vite"_s;
    s.activeConnectionClients = {u"Firefox"_s, u"curl"_s};
    return s;
}

} // namespace

class TestRowLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pendingTags_data();
    void pendingTags();
    void liveAndRevealed();
    void serverBackground_data();
    void serverBackground();
    void serverAccentBar_data();
    void serverAccentBar();
    void serverActions_data();
    void serverActions();
    void detailTooltip_data();
    void detailTooltip();
    void logTexts_data();
    void logTexts();
    void previewsAreShownSafely();
    void locationText_data();
    void locationText();
    void serverLogSelection();
    void hostileServerRowShowsNoneOfItsControls();

    void groupPrimaryServer();
    void groupTexts_data();
    void groupTexts();
    void groupLooks();

    void errorTag_data();
    void errorTag();
    void startingHidesTheError();
    void disambiguationFolder_data();
    void disambiguationFolder();
    void commandText_data();
    void commandText();
    void savedTexts();
    void hostileSavedRowShowsNoneOfItsControls();
    void savedActions();
    void savedLooks();

    void givenVariablesShownRedacted_data();
    void givenVariablesShownRedacted();
};

void TestRowLogic::pendingTags_data()
{
    QTest::addColumn<ServerActionFeedback>("mark");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");
    QTest::newRow("pausing") << ServerActionFeedback::Pausing << u"Pausing"_s << amber;
    QTest::newRow("resuming") << ServerActionFeedback::Resuming << u"Resuming"_s << amber;
    QTest::newRow("restarting") << ServerActionFeedback::Restarting << u"Restarting"_s << amber;
    QTest::newRow("killing") << ServerActionFeedback::Killing << u"Killing"_s << red;
}

void TestRowLogic::pendingTags()
{
    QFETCH(ServerActionFeedback, mark);
    QFETCH(QString, text);
    QFETCH(QColor, color);
    QCOMPARE(ServerRowLogic::pendingTagText(mark), text);
    QCOMPARE(ServerRowLogic::pendingTagColor(mark), color);
}

void TestRowLogic::liveAndRevealed()
{
    LocalServer running = server(1, 3000);
    LocalServer paused = running;
    paused.isPaused = true;
    QVERIFY(ServerRowLogic::isLive(running, {}));
    QVERIFY(!ServerRowLogic::isLive(paused, {}));
    QVERIFY(!ServerRowLogic::isLive(running, ServerRowFacts{ServerActionFeedback::Restarting, {}, {}}));

    QVERIFY(!ServerRowLogic::isRevealed(false, false, false));
    QVERIFY(ServerRowLogic::isRevealed(true, false, false));
    QVERIFY(ServerRowLogic::isRevealed(false, true, false));
    QVERIFY(ServerRowLogic::isRevealed(false, false, true));
}

void TestRowLogic::serverBackground_data()
{
    QTest::addColumn<bool>("paused");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<bool>("confirming");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("confirming wins") << true << true << true << alpha(red, 0.07);
    QTest::newRow("hovering a paused row") << true << true << false << alpha(viteAccent, 0.09);
    QTest::newRow("paused") << true << false << false << alpha(orange, 0.04);
    QTest::newRow("at rest") << false << false << false << QColor(Qt::transparent);
}

void TestRowLogic::serverBackground()
{
    QFETCH(bool, paused);
    QFETCH(bool, hovering);
    QFETCH(bool, confirming);
    QFETCH(QColor, expected);
    QCOMPARE(ServerRowLogic::rowBackground(RuntimeKind::Vite, paused, hovering, confirming), expected);
}

void TestRowLogic::serverAccentBar_data()
{
    QTest::addColumn<bool>("live");
    QTest::addColumn<bool>("hovering");
    QTest::addColumn<bool>("confirming");
    QTest::addColumn<QColor>("color");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<bool>("dimmed");
    QTest::newRow("live at rest: lit, dimmed") << true << false << false << viteAccent << true << true;
    QTest::newRow("busy at rest: dark") << false << false << false << viteAccent << false << true;
    QTest::newRow("hovering a busy row") << false << true << false << viteAccent << true << false;
    QTest::newRow("confirming: red, full") << false << false << true << red << true << false;
}

void TestRowLogic::serverAccentBar()
{
    QFETCH(bool, live);
    QFETCH(bool, hovering);
    QFETCH(bool, confirming);
    QFETCH(QColor, color);
    QFETCH(bool, visible);
    QFETCH(bool, dimmed);
    QCOMPARE(ServerRowLogic::accentBar(RuntimeKind::Vite, live, hovering, confirming),
             (AccentBarLook{color, visible, dimmed}));
}

void TestRowLogic::serverActions_data()
{
    QTest::addColumn<LocalServer>("server");
    QTest::addColumn<ServerRowFacts>("facts");
    // pause/resume symbol, help, loading, disabled; restart loading, disabled; output disabled, help, hint;
    // reveal present; kill loading, disabled.
    QTest::addColumn<QString>("pauseSymbol");
    QTest::addColumn<QString>("pauseHelp");
    QTest::addColumn<bool>("pauseLoading");
    QTest::addColumn<bool>("busyDisabled");
    QTest::addColumn<bool>("restartLoading");
    QTest::addColumn<bool>("restartDisabled");
    QTest::addColumn<bool>("outputDisabled");
    QTest::addColumn<QString>("outputHelp");
    QTest::addColumn<QString>("outputHint");
    QTest::addColumn<bool>("hasReveal");
    QTest::addColumn<bool>("killLoading");

    const QString path = u"/p/shop"_s;
    const QString notCaptured = u"Logs not captured \u2014 start or restart from Porthive"_s;
    const QString captureHint = u"Start or restart this project from Porthive to capture logs."_s;
    LocalServer withFolder = server(1, 3000, RuntimeKind::Node, path);
    LocalServer paused = withFolder;
    paused.isPaused = true;
    LocalServer noCommand = withFolder;
    noCommand.rawCommandLine.clear();

    QTest::newRow("idle without a folder")
        << server(1, 3000) << ServerRowFacts{} << u"pause.fill"_s << u"Pause"_s << false << false << false << true
        << true << notCaptured << captureHint << false << false;
    QTest::newRow("paused and resuming") << paused << ServerRowFacts{ServerActionFeedback::Resuming, {}, {}}
                                         << u"play.fill"_s << u"Resume"_s << true << true << false << true << true
                                         << notCaptured << captureHint << true << false;
    QTest::newRow("no command: restart disabled even with a folder")
        << noCommand << ServerRowFacts{} << u"pause.fill"_s << u"Pause"_s << false << false << false << true << true
        << notCaptured << captureHint << true << false;
    QTest::newRow("captured, with a preview")
        << withFolder << ServerRowFacts{{}, session(path), u"ready on :3000"_s} << u"pause.fill"_s << u"Pause"_s
        << false << false << false << false << false << u"Show server output"_s << u"ready on :3000"_s << true << false;
    QTest::newRow("restarting") << withFolder << ServerRowFacts{ServerActionFeedback::Restarting, session(path), {}}
                                << u"pause.fill"_s << u"Pause"_s << false << true << true << true << false
                                << u"Show server output"_s << u"No output yet"_s << true << false;
    QTest::newRow("killing") << withFolder << ServerRowFacts{ServerActionFeedback::Killing, {}, {}} << u"pause.fill"_s
                             << u"Pause"_s << false << true << false << true << true << notCaptured << captureHint
                             << true << true;
}

void TestRowLogic::serverActions()
{
    QFETCH(LocalServer, server);
    QFETCH(ServerRowFacts, facts);
    QFETCH(QString, pauseSymbol);
    QFETCH(QString, pauseHelp);
    QFETCH(bool, pauseLoading);
    QFETCH(bool, busyDisabled);
    QFETCH(bool, restartLoading);
    QFETCH(bool, restartDisabled);
    QFETCH(bool, outputDisabled);
    QFETCH(QString, outputHelp);
    QFETCH(QString, outputHint);
    QFETCH(bool, hasReveal);
    QFETCH(bool, killLoading);

    const ServerRowLogic::Actions actions = ServerRowLogic::actions(server, facts, u"Show in Files"_s);
    QCOMPARE(actions.pauseResume.symbol, pauseSymbol);
    QCOMPARE(actions.pauseResume.help, pauseHelp);
    QCOMPARE(actions.pauseResume.loading, pauseLoading);
    QCOMPARE(actions.pauseResume.disabled, busyDisabled);
    QCOMPARE(actions.restart.symbol, u"arrow.clockwise"_s);
    QCOMPARE(actions.restart.loading, restartLoading);
    QCOMPARE(actions.restart.disabled, restartDisabled);
    QCOMPARE(actions.showOutput.symbol, u"terminal"_s);
    QCOMPARE(actions.showOutput.accessibilityLabel, u"Show server output"_s);
    QCOMPARE(actions.showOutput.disabled, outputDisabled);
    QCOMPARE(actions.showOutput.loading, false);
    QCOMPARE(actions.showOutput.help, outputHelp);
    QCOMPARE(actions.showOutput.accessibilityHint, outputHint);
    QCOMPARE(actions.reveal.has_value(), hasReveal);
    if (hasReveal) {
        QCOMPARE(actions.reveal->symbol, u"folder"_s);
        QCOMPARE(actions.reveal->help, u"Show in Files"_s);
        QVERIFY(!actions.reveal->disabled);
    }
    QCOMPARE(actions.forceKill.symbol, u"xmark"_s);
    QCOMPARE(actions.forceKill.help, u"Force kill"_s);
    QVERIFY(actions.forceKill.destructive);
    QCOMPARE(actions.forceKill.loading, killLoading);
    QCOMPARE(actions.forceKill.disabled, busyDisabled);
    // No segment of this row carries a tint.
    for (const RowAction* action : {&actions.pauseResume, &actions.restart, &actions.showOutput, &actions.forceKill})
        QVERIFY(!action->tint.isValid());
}

void TestRowLogic::detailTooltip_data()
{
    QTest::addColumn<LocalServer>("server");
    QTest::addColumn<ServerRowFacts>("facts");
    QTest::addColumn<QString>("expected");

    QTest::newRow("everything, home abbreviated")
        << detailed() << ServerRowFacts{{}, session(u"/home/al/code/shop"_s), u"ready"_s}
        << u"Executable: ~/.nvm/versions/node/bin/node\n"
           u"Working directory: ~/code/shop\n"
           u"Parent: zsh pid 88\n"
           u"Command: node ./node_modules/.bin/vite\n"
           u"Clients: Firefox, curl\n"
           u"Latest output: ready"_s;

    LocalServer bare = server(1, 3000);
    bare.processExecutable = u"/home/alice/bin/node"_s;
    QTest::newRow("only the fixed lines; another user's home stays")
        << bare << ServerRowFacts{}
        << u"Executable: /home/alice/bin/node\n"
           u"Command: npm run dev\n"
           u"Logs not captured \u2014 start or restart from Porthive"_s;

    LocalServer unreplayable = bare;
    unreplayable.projectPath = u"/work/web"_s;
    unreplayable.rawCommandLine.clear();
    QTest::newRow("a folder but no command: why restart is off")
        << unreplayable << ServerRowFacts{}
        << u"Executable: /home/alice/bin/node\n"
           u"Command: npm run dev\n"
           u"Restart unavailable \u2014 the command that started it cannot be run again exactly\n"
           u"Logs not captured \u2014 start or restart from Porthive"_s;
}

void TestRowLogic::detailTooltip()
{
    QFETCH(LocalServer, server);
    QFETCH(ServerRowFacts, facts);
    QFETCH(QString, expected);
    QCOMPARE(ServerRowLogic::detailTooltip(server, facts, home), expected);
}

void TestRowLogic::logTexts_data()
{
    QTest::addColumn<LocalServer>("server");
    QTest::addColumn<ServerRowFacts>("facts");
    QTest::addColumn<QString>("preview");
    QTest::addColumn<QString>("help");

    const QString path = u"/p/shop"_s;
    const QString notCaptured = u"Logs not captured \u2014 start or restart from Porthive"_s;
    QTest::newRow("no folder") << server(1, 3000) << ServerRowFacts{} << u"Not captured"_s << notCaptured;
    QTest::newRow("folder, no session") << server(1, 3000, RuntimeKind::Node, path) << ServerRowFacts{}
                                        << u"Not captured"_s << notCaptured;
    QTest::newRow("session without a preview")
        << server(1, 3000, RuntimeKind::Node, path) << ServerRowFacts{{}, session(path), {}} << u"No output yet"_s
        << u"Latest output: No output yet"_s;
    QTest::newRow("session with a preview")
        << server(1, 3000, RuntimeKind::Node, path) << ServerRowFacts{{}, session(path), u"<b>GET /</b>"_s}
        << u"<b>GET /</b>"_s << u"Latest output: <b>GET /</b>"_s;
}

void TestRowLogic::logTexts()
{
    QFETCH(LocalServer, server);
    QFETCH(ServerRowFacts, facts);
    QFETCH(QString, preview);
    QFETCH(QString, help);
    QCOMPARE(ServerRowLogic::logPreviewText(server, facts), preview);
    QCOMPARE(ServerRowLogic::logHelpText(server, facts), help);
}

// A log's last line is outside text: the rows show it without hidden characters and with few marks.
void TestRowLogic::previewsAreShownSafely()
{
    const QString path = u"/p/shop"_s;
    const QHash<QString, ServerLogSession> sessions{{path, session(path)}};
    const QHash<QString, QString> previews{{path, u"A"_s + QString(1918, QChar(0x0301)) + u" \u202Eready"_s}};
    const QString shown = u"A\u0301\u0301\u0301\u0301 ready"_s;
    const LocalServer running = server(1, 3000, RuntimeKind::Node, path);
    const ServerRowFacts serverFacts = ServerRowFacts::of(running, {}, sessions, previews);
    QCOMPARE(ServerRowLogic::logPreviewText(running, serverFacts), shown);
    QCOMPARE(ServerRowLogic::logHelpText(running, serverFacts), u"Latest output: "_s + shown);
    const SavedRowFacts savedFacts = SavedRowFacts::of(project(path, 0), {}, {}, sessions, previews);
    QCOMPARE(SavedRowLogic::logStatusText(savedFacts), shown);
}

void TestRowLogic::locationText_data()
{
    QTest::addColumn<LocalServer>("server");
    QTest::addColumn<QString>("location");
    QTest::addColumn<QString>("shown");

    LocalServer titled = server(1, 3000, RuntimeKind::Node, u"/p/shop"_s);
    titled.processWorkingDirectory = u"/p/shop"_s;
    QTest::newRow("folder name equals the title") << titled << u"shop"_s << QString();

    LocalServer elsewhere = server(1, 3000, RuntimeKind::Node, u"/p/shop"_s);
    elsewhere.processWorkingDirectory = u"/p/shop/apps/web"_s;
    QTest::newRow("working folder") << elsewhere << u"web"_s << u"web"_s;

    LocalServer parented = server(1, 3000);
    parented.parentProcessSummary = u"launchd pid 1"_s;
    QTest::newRow("parent without a working folder") << parented << u"launchd pid 1"_s << u"launchd pid 1"_s;

    QTest::newRow("executable name") << server(1, 3000) << u"node"_s << u"node"_s;
}

void TestRowLogic::locationText()
{
    QFETCH(LocalServer, server);
    QFETCH(QString, location);
    QFETCH(QString, shown);
    QCOMPARE(ServerRowLogic::locationText(server), location);
    QCOMPARE(ServerRowLogic::shownLocationText(server), shown);
}

void TestRowLogic::serverLogSelection()
{
    const QString path = u"/p/shop"_s;
    const ServerLogSession captured = session(path);
    QCOMPARE(ServerRowLogic::makeLogSelection(server(1, 3000, RuntimeKind::Node, path), {}), std::nullopt);
    // A session with no folder to key it cannot belong to the server.
    QCOMPARE(ServerRowLogic::makeLogSelection(server(1, 3000), ServerRowFacts{{}, captured, {}}), std::nullopt);
    QCOMPARE(ServerRowLogic::makeLogSelection(server(1, 3000, RuntimeKind::Node, path), {{}, captured, {}}),
             std::optional(LogSelection{captured, u"shop"_s, 3000}));
}

void TestRowLogic::hostileServerRowShowsNoneOfItsControls()
{
    // Everything another process wrote, with controls, overrides, isolates, line breaks and a 100 KB argument.
    LocalServer hostile = server(7, 3000);
    hostile.pageTitle = u"Admin\u202Enimda\u0007\u009b"_s;
    hostile.processExecutable = u"/home/al/bin/no\u202Ede"_s;
    hostile.processWorkingDirectory = u"/srv/\u2066shop\u2069"_s;
    hostile.parentProcessSummary = u"zsh\npid\u200F 88"_s;
    hostile.displayCommandLine = u"node \u202Esj.revres\u202C "_s + QString(100000, u'a');
    hostile.activeConnectionClients = {u"Fire\u202Efox"_s, u"cu\u0000rl"_s};

    QCOMPARE(ServerRowLogic::title(hostile), u"Adminnimda"_s);
    QCOMPARE(ServerRowLogic::shownLocationText(hostile), u"shop"_s);
    QCOMPARE(ServerRowLogic::detailTooltip(hostile, {}, home),
             u"Executable: ~/bin/node\n"
             u"Working directory: /srv/shop\n"
             u"Parent: zsh pid 88\n"
             u"Command: node sj.revres "_s +
                 QString(shownTextLimit - 3 - 15, u'a') +
                 u"\u2026\n"
                 u"Clients: Firefox, curl\n"
                 u"Logs not captured \u2014 start or restart from Porthive"_s);
    // The stored command stays exact: only what is shown is cleaned.
    QVERIFY(hostile.displayCommandLine.contains(QChar(0x202E)));
    QCOMPARE(hostile.displayCommandLine.size(), 100000 + 17);

    // A folder name as the title: the log page's title is clean, and the location that reads as the title is
    // not shown twice.
    LocalServer inFolder = server(8, 3001, RuntimeKind::Node, u"/p/sh\u202Eop\u001b"_s);
    inFolder.processWorkingDirectory = u"/p/shop"_s;
    const ServerLogSession captured = session(*inFolder.projectPath);
    QCOMPARE(ServerRowLogic::title(inFolder), u"shop"_s);
    QCOMPARE(ServerRowLogic::shownLocationText(inFolder), QString());
    QCOMPARE(ServerRowLogic::makeLogSelection(inFolder, {{}, captured, {}}),
             std::optional(LogSelection{captured, u"shop"_s, 3001}));

    // The group row's folder names.
    LocalServer agent = server(9, 9222, RuntimeKind::AgentBrowser);
    agent.processWorkingDirectory = u"/w/do\u2067cs\u0000"_s;
    QCOMPARE(AgentBrowserGroupLogic::summaryText({agent}), u"docs"_s);
    QCOMPARE(AgentBrowserGroupLogic::tooltipText({agent}), u"docs :9222"_s);
}

void TestRowLogic::groupPrimaryServer()
{
    LocalServer a = server(1, 9222, RuntimeKind::AgentBrowser);
    LocalServer b = server(2, 9223, RuntimeKind::AgentBrowser);
    LocalServer answering = server(3, 9224, RuntimeKind::AgentBrowser);
    answering.httpStatus = 404;
    QCOMPARE(AgentBrowserGroupLogic::primaryServer({a, b, answering}), std::optional(answering));
    QCOMPARE(AgentBrowserGroupLogic::primaryServer({a, b}), std::optional(a));
    QCOMPARE(AgentBrowserGroupLogic::primaryServer({}), std::nullopt);
}

void TestRowLogic::groupTexts_data()
{
    QTest::addColumn<QList<LocalServer>>("servers");
    QTest::addColumn<QString>("sessions");
    QTest::addColumn<QString>("summary");
    QTest::addColumn<QString>("tooltip");

    const auto session = [](qint32 pid, qint64 port, const QString& folder = {}) {
        LocalServer s = server(pid, port, RuntimeKind::AgentBrowser);
        if (!folder.isEmpty())
            s.processWorkingDirectory = u"/work/"_s + folder;
        return s;
    };
    QTest::newRow("two ports") << QList<LocalServer>{session(1, 9222), session(2, 9223)} << u"2 sessions"_s
                               << u":9222 :9223"_s << u"Agent Browser :9222\nAgent Browser :9223"_s;
    QTest::newRow("five folders, four distinct")
        << QList<LocalServer>{session(1, 1, u"a"_s), session(2, 2, u"b"_s), session(3, 3, u"a"_s),
                              session(4, 4, u"c"_s), session(5, 5, u"d"_s)}
        << u"5 sessions"_s << u"a, b, c +1"_s << u"a :1\nb :2\na :3\nc :4\nd :5"_s;
    QTest::newRow("five ports")
        << QList<LocalServer>{session(1, 9222), session(2, 9223), session(3, 9224), session(4, 9225), session(5, 9226)}
        << u"5 sessions"_s << u":9222 :9223 :9224 :9225 +1"_s
        << u"Agent Browser :9222\nAgent Browser :9223\nAgent Browser :9224\nAgent Browser :9225\nAgent Browser :9226"_s;
    QTest::newRow("one folder among ports: names win")
        << QList<LocalServer>{session(1, 9222), session(2, 9223, u"shop"_s)} << u"2 sessions"_s << u"shop"_s
        << u"Agent Browser :9222\nshop :9223"_s;
}

void TestRowLogic::groupTexts()
{
    QFETCH(QList<LocalServer>, servers);
    QFETCH(QString, sessions);
    QFETCH(QString, summary);
    QFETCH(QString, tooltip);
    QCOMPARE(AgentBrowserGroupLogic::sessionsText(servers), sessions);
    QCOMPARE(AgentBrowserGroupLogic::summaryText(servers), summary);
    QCOMPARE(AgentBrowserGroupLogic::tooltipText(servers), tooltip);
}

void TestRowLogic::groupLooks()
{
    QCOMPARE(AgentBrowserGroupLogic::background(false), QColor(Qt::transparent));
    QCOMPARE(AgentBrowserGroupLogic::background(true), alpha(agentAccent, 0.08));
    QCOMPARE(AgentBrowserGroupLogic::accentBar(false), (AccentBarLook{agentAccent, false, true}));
    QCOMPARE(AgentBrowserGroupLogic::accentBar(true), (AccentBarLook{agentAccent, true, true}));
}

void TestRowLogic::errorTag_data()
{
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("tag");
    QTest::newRow("24 characters stay whole") << u"Wait for Start to finish"_s << u"Wait for Start to finish"_s;
    QTest::newRow("25 characters are cut") << u"Project path unavailable!"_s << u"Project path unavaila\u2026"_s;
    QTest::newRow("combining marks count once")
        << QString(u"e\u0301"_s.repeated(25)) << QString(u"e\u0301"_s.repeated(21) + u"\u2026"_s);
}

void TestRowLogic::errorTag()
{
    QFETCH(QString, error);
    QFETCH(QString, tag);
    SavedRowFacts facts;
    facts.error = error;
    QCOMPARE(SavedRowLogic::errorTagText(facts), std::optional(tag));
    QCOMPARE(SavedRowLogic::statusTag(facts), std::optional(SavedRowLogic::Tag{tag, red, false}));
    QCOMPARE(SavedRowLogic::errorTagText(SavedRowFacts{}), std::nullopt);
    QCOMPARE(SavedRowLogic::statusTag(SavedRowFacts{}), std::nullopt);
}

void TestRowLogic::startingHidesTheError()
{
    SavedRowFacts facts;
    facts.isStarting = true;
    facts.error = u"Launch command unavailable"_s;
    QCOMPARE(SavedRowLogic::statusTag(facts), std::optional(SavedRowLogic::Tag{u"Starting"_s, amber, true}));
}

void TestRowLogic::disambiguationFolder_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<std::optional<QString>>("folder");
    QTest::newRow("parent") << u"/home/al/code/shop/apps/web"_s << std::optional(u"apps"_s);
    QTest::newRow("hidden and dependency folders skipped")
        << u"/Users/me/work/app/node_modules/.cache/site"_s << std::optional(u"app"_s);
    QTest::newRow("build folders skipped")
        << u"/w/shop/src/public/dist/build/out/standalone/x"_s << std::optional(u"shop"_s);
    QTest::newRow("under the root") << u"/site"_s << std::optional<QString>();
    QTest::newRow("only skipped ancestors") << u"/src/.git/site"_s << std::optional<QString>();
    QTest::newRow("trailing slash") << u"/a/b/site/"_s << std::optional(u"b"_s);
}

void TestRowLogic::disambiguationFolder()
{
    QFETCH(QString, path);
    QFETCH(std::optional<QString>, folder);
    QCOMPARE(SavedRowLogic::disambiguationFolder(path), folder);
}

void TestRowLogic::commandText_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("disambiguate");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"/home/al/code/shop/apps/web"_s << false << u"pnpm dev"_s;
    QTest::newRow("disambiguated") << u"/home/al/code/shop/apps/web"_s << true << u"apps/ \u00b7 pnpm dev"_s;
    QTest::newRow("nothing to disambiguate with") << u"/web"_s << true << u"pnpm dev"_s;
}

void TestRowLogic::commandText()
{
    QFETCH(QString, path);
    QFETCH(bool, disambiguate);
    QFETCH(QString, expected);
    const RememberedProject p = project(path, 0, RuntimeKind::Vite, u"env FOO=1 /usr/bin/pnpm dev"_s);
    QCOMPARE(SavedRowLogic::commandText(p, disambiguate), expected);
}

void TestRowLogic::savedTexts()
{
    const RememberedProject p = project(u"/home/al/code/web"_s, 0, RuntimeKind::Vite, u"sh -c pnpm dev"_s);
    QCOMPARE(SavedRowLogic::title(p), u"web"_s);

    SavedRowFacts facts;
    QCOMPARE(SavedRowLogic::logStatusText(facts), u"Not captured"_s);
    QCOMPARE(SavedRowLogic::logHelpText(facts), u"Logs not captured \u2014 start this project from Porthive"_s);
    QCOMPARE(SavedRowLogic::makeLogSelection(p, facts), std::nullopt);
    QCOMPARE(
        SavedRowLogic::rowTooltip(p, facts, home),
        u"~/code/web\npnpm dev\nLogs not captured \u2014 start this project from Porthive\nDouble-click to start"_s);

    facts.session = session(p.projectPath);
    QCOMPARE(SavedRowLogic::logStatusText(facts), u"No output yet"_s);
    facts.preview = u"ready in 300 ms"_s;
    QCOMPARE(SavedRowLogic::logStatusText(facts), u"ready in 300 ms"_s);
    QCOMPARE(SavedRowLogic::logHelpText(facts), u"Latest output: ready in 300 ms"_s);
    QCOMPARE(SavedRowLogic::makeLogSelection(p, facts),
             std::optional(LogSelection{*facts.session, u"web"_s, std::nullopt}));
    // A home of "/" abbreviates nothing.
    QCOMPARE(SavedRowLogic::rowTooltip(p, facts, u"/"_s),
             u"/home/al/code/web\npnpm dev\nLatest output: ready in 300 ms\nDouble-click to start"_s);
}

void TestRowLogic::hostileSavedRowShowsNoneOfItsControls()
{
    const RememberedProject p = project(u"/home/al/co\u202Ede/we\u2066b\u2069"_s, 0, RuntimeKind::Vite,
                                        u"sh -c \u2066pnpm\u2069 dev\n--port\u0007 3000"_s);
    QCOMPARE(SavedRowLogic::title(p), u"web"_s);
    QCOMPARE(SavedRowLogic::commandText(p, false), u"pnpm dev --port 3000"_s);
    QCOMPARE(SavedRowLogic::commandText(p, true), u"code/ \u00b7 pnpm dev --port 3000"_s);

    SavedRowFacts facts;
    QCOMPARE(
        SavedRowLogic::rowTooltip(p, facts, home),
        u"~/code/web\npnpm dev --port 3000\nLogs not captured \u2014 start this project from Porthive\nDouble-click to start"_s);
    facts.error = u"Permission\u202E denied\n/srv/app"_s;
    QCOMPARE(SavedRowLogic::errorTagText(facts), std::optional(u"Permission denied /sr\u2026"_s));
    facts.session = session(p.projectPath);
    QCOMPARE(SavedRowLogic::makeLogSelection(p, facts),
             std::optional(LogSelection{*facts.session, u"web"_s, std::nullopt}));
}

void TestRowLogic::savedActions()
{
    SavedRowFacts idle;
    SavedRowLogic::Actions actions = SavedRowLogic::actions(idle, u"Show in Files"_s);
    QCOMPARE(actions.start, (RowAction{u"play.fill"_s, u"Start"_s, {}, {}, false, green, false, false}));
    QCOMPARE(actions.showOutput, (RowAction{u"terminal"_s,
                                            u"Logs not captured \u2014 start this project from Porthive"_s,
                                            u"Show server output"_s,
                                            u"Start this project from Porthive to capture logs."_s,
                                            false,
                                            {},
                                            false,
                                            true}));
    QCOMPARE(actions.reveal, (RowAction{u"folder"_s, u"Show in Files"_s, {}, {}, false, {}, false, false}));
    QCOMPARE(actions.forget, (RowAction{u"xmark"_s, u"Forget"_s, {}, {}, true, {}, false, false}));

    SavedRowFacts starting;
    starting.isStarting = true;
    starting.session = session(u"/p/web"_s);
    starting.preview = u"compiling"_s;
    actions = SavedRowLogic::actions(starting, u"Show in Files"_s);
    QVERIFY(actions.start.loading);
    QVERIFY(actions.start.disabled);
    QVERIFY(actions.forget.disabled);
    QVERIFY(!actions.reveal.disabled);
    QCOMPARE(actions.showOutput.help, u"Show server output"_s);
    QCOMPARE(actions.showOutput.accessibilityHint, u"compiling"_s);
    QVERIFY(!actions.showOutput.disabled);

    QVERIFY(!SavedRowLogic::controlsShown(false, false, false));
    QVERIFY(SavedRowLogic::controlsShown(true, false, false));
    QVERIFY(SavedRowLogic::controlsShown(false, true, false));
    QVERIFY(SavedRowLogic::controlsShown(false, false, true));
}

void TestRowLogic::savedLooks()
{
    const QColor ink(20, 20, 30);
    QCOMPARE(SavedRowLogic::rowBackground(true, true, ink), alpha(red, 0.07));
    QCOMPARE(SavedRowLogic::rowBackground(true, false, ink), alpha(ink, 0.05));
    QCOMPARE(SavedRowLogic::rowBackground(false, false, ink), QColor(Qt::transparent));

    QCOMPARE(SavedRowLogic::accentBar(RuntimeKind::Vite, false, false), (AccentBarLook{viteAccent, false, true}));
    QCOMPARE(SavedRowLogic::accentBar(RuntimeKind::Vite, true, false), (AccentBarLook{viteAccent, true, true}));
    QCOMPARE(SavedRowLogic::accentBar(RuntimeKind::Vite, false, true), (AccentBarLook{red, true, false}));
}

void TestRowLogic::givenVariablesShownRedacted_data()
{
    QTest::addColumn<LaunchEnvironment::Variables>("variables");
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("shown");
    // Texts of the values that must show nowhere.
    QTest::addColumn<QStringList>("secrets");

    const QString pem = u"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASCBKcwggSjAgEAAoIBAQC7\n"
                        u"VJTUt9Us8cKjMzEfYyjiWA4R4/M2bS1GB4t7NXp98C3SC6dVMvDuictGeurT8jNbvJZHtCSuYEvu\n"
                        u"-----END PRIVATE KEY-----\n"_s;
    const QString url = u"postgresql://h/app?user=app&password=hunter2"_s;
    const QString stripe = u"sk_live_4eC39HqLyjWDarjtT1zdp7dc"_s;
    const QStringList pemSecrets{u"MIIEvQIBADAN"_s, u"VJTUt9Us8cKj"_s, u"BEGIN"_s};

    QTest::newRow("a password holding spaces")
        << LaunchEnvironment::Variables{{u"DB_PASSWORD"_s, u"correct horse battery staple"_s}} << u"node server.js"_s
        << u"DB_PASSWORD=<redacted> node server.js"_s
        << QStringList{u"correct"_s, u"horse"_s, u"battery"_s, u"staple"_s};
    QTest::newRow("a private key block under a plain name")
        << LaunchEnvironment::Variables{{u"CERT"_s, pem}} << u"node server.js --port 3000"_s
        << u"CERT=<redacted> node server.js --port 3000"_s << pemSecrets;
    QTest::newRow("a url with a password in its query")
        << LaunchEnvironment::Variables{{u"DATABASE_URL"_s, url}} << u"/usr/bin/node ./server.js"_s
        << u"DATABASE_URL=<redacted> node ./server.js"_s << QStringList{u"hunter2"_s, u"user=app"_s};
    QTest::newRow("a live payment key") << LaunchEnvironment::Variables{{u"STRIPE_KEY"_s, stripe}} << u"npm run dev"_s
                                        << u"STRIPE_KEY=<redacted> npm run dev"_s << QStringList{u"4eC39HqLy"_s};
    QTest::newRow("all of them beside the port")
        << LaunchEnvironment::Variables{{u"PORT"_s, u"4321"_s},
                                        {u"DB_PASSWORD"_s, u"correct horse battery staple"_s},
                                        {u"CERT"_s, pem},
                                        {u"DATABASE_URL"_s, url},
                                        {u"STRIPE_KEY"_s, stripe}}
        << u"npm run dev -- --host"_s
        << u"CERT=<redacted> DATABASE_URL=<redacted> DB_PASSWORD=<redacted> PORT=4321 STRIPE_KEY=<redacted> "
           u"npm run dev -- --host"_s
        << pemSecrets + QStringList{u"horse"_s, u"staple"_s, u"hunter2"_s, u"4eC39HqLy"_s};
    QTest::newRow("names that mean a password, beside names that only look like it")
        << LaunchEnvironment::Variables{{u"MY_PASS"_s, u"hunter2"_s},
                                        {u"PASSPHRASE"_s, u"correct horse battery staple"_s},
                                        {u"DB_PWD"_s, u"s3cr3t-Value"_s},
                                        {u"PASSENGER_APP_ENV"_s, u"staging"_s},
                                        {u"PORT"_s, u"4321"_s}}
        << u"npm run dev"_s
        << u"DB_PWD=<redacted> MY_PASS=<redacted> PASSENGER_APP_ENV=staging PASSPHRASE=<redacted> PORT=4321 "
           u"npm run dev"_s
        << QStringList{u"hunter2"_s, u"horse"_s, u"staple"_s, u"s3cr3t"_s};
    QTest::newRow("plain values as typed, a line break as a space")
        << LaunchEnvironment::Variables{{u"PORT"_s, u"4321"_s}, {u"TITLE"_s, u"My\nApp"_s}, {u"CMD"_s, u"a && b"_s}}
        << u"npm run dev"_s << u"CMD='a && b' PORT=4321 TITLE='My App' npm run dev"_s << QStringList{};
}

// The running row's tooltip, the saved row and its tooltip show every given variable in front of the whole
// command, and no piece of a secret value: as the scan reports the server, as the project is remembered from it,
// and as a settings file written before the variables were redacted one by one reads back.
void TestRowLogic::givenVariablesShownRedacted()
{
    QFETCH(LaunchEnvironment::Variables, variables);
    QFETCH(QString, command);
    QFETCH(QString, shown);
    QFETCH(QStringList, secrets);

    LocalServer running = server(4120, 3000, RuntimeKind::Node, u"/home/al/code/shop"_s);
    running.rawCommandLine = command;
    running.launchEnvironment = variables;
    // As the scan writes it.
    running.displayCommandLine = LaunchEnvironment::shownAssignments(variables) + redactCommandLine(command);
    const RememberedProject remembered = *RememberedProject::fromServer(running);
    QJsonObject written = remembered.toJson();
    written.insert(u"displayCommandLine"_s, redactCommandLine(LaunchEnvironment::assignmentText(variables) + command));
    const std::optional<RememberedProject> readBack = RememberedProject::fromJson(written);
    QVERIFY(readBack);
    // What runs stays exact.
    QCOMPARE(readBack->launchEnvironment, variables);
    QCOMPARE(readBack->launchCommand, command);

    const QString tooltip = ServerRowLogic::detailTooltip(running, {}, home);
    QVERIFY2(tooltip.split(u'\n').contains(u"Command: "_s + shown), qPrintable(tooltip));
    QStringList texts{tooltip};
    for (const RememberedProject& project : {remembered, *readBack}) {
        QCOMPARE(SavedRowLogic::commandText(project, false), shown);
        QCOMPARE(SavedRowLogic::commandText(project, true), u"code/ \u00b7 "_s + shown);
        const QString rowTooltip = SavedRowLogic::rowTooltip(project, {}, home);
        QCOMPARE(rowTooltip.split(u'\n').value(1), shown);
        texts << SavedRowLogic::commandText(project, true) << rowTooltip;
    }
    for (const QString& text : std::as_const(texts)) {
        for (const QString& secret : std::as_const(secrets))
            QVERIFY2(!text.contains(secret), qPrintable(secret + u" in "_s + text));
    }
}

PORTHIVE_TEST_MAIN(TestRowLogic)
#include "tst_rowlogic.moc"
