/*
 * Checks the launch-chain rules against hand-built process tables, where each row comes from
 * proc(pid, parent pid, executable, command line). The word tests pass one row to each predicate
 * on its own. The chain tests treat a table's first row as the listening process and pass the
 * whole table through ancestorsOf to build its chain. That pair then goes to hasDevToolInChain,
 * classifyRuntime, launchProcess or managedProcessIDs. Every check is data-driven: a _data slot
 * declares columns and adds rows, and the slot of the same name fetches them and compares against
 * the named expectation column.
 */
#include "discovery/launchchain.h"
#include "support/discoveryprinting.h"
#include "support/processtable.h"
#include "support/testhome.h"

#include <QCoreApplication>
#include <QTest>

using namespace Qt::StringLiterals;

// What a listening process's chain says: the word tests over its processes' texts, its runtime, the launch that
// would start it again and the processes an action signals.
class TestLaunchChain : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt's test runner calls each X_data slot before X and runs X once per row it added, so each
    // pair of names must match exactly for QFETCH and QTEST to find their columns.
    void wordTests_data();
    void wordTests();
    void linuxExclusions_data();
    void linuxExclusions();
    void devToolInChain_data();
    void devToolInChain();
    void runtimeKinds_data();
    void runtimeKinds();
    void classifyRuntime_data();
    void classifyRuntime();
    void launchProcess_data();
    void launchProcess();
    void managedProcessIDs_data();
    void managedProcessIDs();
};

void TestLaunchChain::wordTests_data()
{
    // Two input columns, then one expectation per predicate; every row must stream its values in
    // this column order, because << fills columns left to right.
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("dev");
    QTest::addColumn<bool>("agentBrowser");
    QTest::addColumn<bool>("appHelper");
    QTest::addColumn<bool>("debugBrowser");
    QTest::addColumn<bool>("packageManagerDev");

    // A bare node command counts as dev. Only rows that name a package manager together with dev
    // set the last column.
    QTest::newRow("node server") << u"/usr/local/bin/node"_s << u"node server.js"_s << true << false << false << false
                                 << false;
    QTest::newRow("npm run dev") << u"/usr/local/bin/npm"_s << u"npm run dev"_s << true << false << false << false
                                 << true;
    // Upper-case executable and command line still match, so the word tests expect
    // case-insensitive matching.
    QTest::newRow("pnpm dev in capitals")
        << u"/opt/homebrew/bin/PNPM"_s << u"PNPM DEV"_s << true << false << false << false << true;
    // A package manager's name with no dev word sets nothing, so the tool name alone is not a dev
    // command.
    QTest::newRow("bare npm without dev") << u"npm"_s << u"npm"_s << false << false << false << false << false;
    // yarn start is dev, but "start" does not make it a package manager's dev run; only the dev
    // word does, as the npm, pnpm and bun rows show.
    QTest::newRow("yarn start") << u"/usr/bin/yarn"_s << u"yarn start"_s << true << false << false << false << false;
    // The row's name says vite sits inside a longer word here; the dev column is still expected
    // true.
    QTest::newRow("vite inside a longer word")
        << u"/usr/bin/python3"_s << u"python3 invitees.py"_s << true << false << false << false << false;
    // Python serving files has no tool word, so every predicate is expected false.
    QTest::newRow("python http server") << u"/usr/bin/python3"_s << u"python3 -m http.server 8000"_s << false << false
                                        << false << false << false;
    // The agent-browser name in the path and first word marks it as an agent browser, while dev
    // stays false.
    QTest::newRow("agent-browser binary")
        << u"/opt/tools/agent-browser/bin/agent-browser-linux-x64"_s << u"agent-browser-linux-x64 serve"_s << false
        << true << false << false << false;
    // Run as a node script, it is both dev, through node, and an agent browser, through the script
    // path; predicates do not exclude one another.
    QTest::newRow("agent-browser script")
        << u"/usr/local/bin/node"_s << u"node /opt/agent-browser/bin/agent-browser.js"_s << true << true << false
        << false << false;
    // The command line ends with the agent-browser name, so it is expected to count.
    QTest::newRow("ends with agent-browser") << u"/usr/local/bin/agent-browser"_s << u"/usr/local/bin/agent-browser"_s
                                             << false << true << false << false << false;
    // Differs from the row above only by a trailing --help, and the agentBrowser expectation flips
    // to false: the name must end the text, not merely appear in it.
    QTest::newRow("agent-browser in the middle only")
        << u"/usr/local/bin/agent-browser"_s << u"/usr/local/bin/agent-browser --help"_s << false << false << false
        << false << false;
    // The executable stops at the space in the bundle path, so the rest of the path runs on in the
    // command line. The --type=utility helper flags mark an app helper, and dev also holds.
    QTest::newRow("browser node service helper")
        << u"/Applications/Google"_s
        << u"Chrome.app/Contents/Frameworks/Google Chrome Framework.framework/Helpers/Google Chrome Helper.app/"
           u"Contents/MacOS/Google Chrome Helper --type=utility --utility-sub-type=node.mojom.NodeService --lang=en"_s
        << true << false << true << false << false;
    // An Electron helper with an inspector port is an app helper but not dev.
    QTest::newRow("electron helper") << u"/Applications/Code.app/Contents/Frameworks/Electron"_s
                                     << u"Helper.app/Contents/MacOS/Electron Helper --inspect-port=0"_s << false
                                     << false << true << false << false;
    // A path inside an app bundle, with no helper flag, is no app helper; only the node word makes
    // it dev.
    QTest::newRow("bundle path without a helper flag")
        << u"/Applications/Tool.app/Contents/MacOS/node"_s << u"node server.js"_s << true << false << false << false
        << false;
    // A browser is a debug-port browser only with --remote-debugging-port on its command line; the
    // next row, without it, is expected false everywhere.
    QTest::newRow("browser with a debugging port")
        << u"/Applications/Google"_s
        << u"Chrome.app/Contents/MacOS/Google Chrome --remote-debugging-port=9222 --user-data-dir=/tmp/p"_s << false
        << false << false << true << false;
    QTest::newRow("browser without a debugging port")
        << u"/Applications/Google"_s << u"Chrome.app/Contents/MacOS/Google Chrome"_s << false << false << false << false
        << false;
    // Port 0 still counts, since the flag's presence is what matters here.
    QTest::newRow("chromium with a debugging port")
        << u"/Applications/Chromium.app/Contents/MacOS/Chromium"_s << u"Chromium --remote-debugging-port=0"_s << false
        << false << false << true << false;
    // bun dev sets packageManagerDev like npm and pnpm do.
    QTest::newRow("bun dev") << u"/Users/me/.bun/bin/bun"_s << u"bun dev"_s << true << false << false << false << true;
}

void TestLaunchChain::wordTests()
{
    QFETCH(QString, executable);
    QFETCH(QString, commandLine);
    // pid 42 with parent 1: the predicates see only this row, never a chain.
    const ProcessRow row = proc(42, 1, executable, commandLine);
    QTEST(LaunchChain::isDevCommand(row), "dev");
    QTEST(LaunchChain::isAgentBrowserProcess(row), "agentBrowser");
    QTEST(LaunchChain::isAppHelperProcess(row), "appHelper");
    QTEST(LaunchChain::isBrowserDebugPortProcess(row), "debugBrowser");
    QTEST(LaunchChain::isPackageManagerDevProcess(row), "packageManagerDev");
}

void TestLaunchChain::linuxExclusions_data()
{
    QTest::addColumn<QString>("executable");
    QTest::addColumn<QString>("commandLine");
    QTest::addColumn<bool>("appHelper");
    QTest::addColumn<bool>("debugBrowser");

    // The Linux editor binary with the node-service utility flags is an app helper, like its
    // bundle form on the other platform.
    QTest::newRow("editor node service")
        << u"/usr/share/code/code"_s
        << u"/usr/share/code/code --type=utility --utility-sub-type=node.mojom.NodeService --lang=en-US"_s << true
        << false;
    // A renderer is a helper too: any --type= helper form counts, not only the node service.
    QTest::newRow("browser renderer") << u"/opt/google/chrome/chrome"_s
                                      << u"/opt/google/chrome/chrome --type=renderer --lang=en-US"_s << true << false;
    QTest::newRow("chrome with a debugging port")
        << u"/opt/google/chrome/chrome"_s << u"/opt/google/chrome/chrome --remote-debugging-port=9222"_s << false
        << true;
    QTest::newRow("chromium with a debugging port")
        << u"/usr/lib/chromium/chromium"_s << u"/usr/lib/chromium/chromium --remote-debugging-port=0"_s << false
        << true;
    // Executable and command line name different headless builds; only the debugging-port flag
    // decides debugBrowser.
    QTest::newRow("headless shell")
        << u"/home/me/.cache/ms-playwright/chromium_headless_shell-1169/chrome-linux/headless_shell"_s
        << u"/home/me/.cache/puppeteer/chrome-headless-shell/linux-131/chrome-headless-shell "
           u"--remote-debugging-port=0"_s
        << false << true;
    // Edge's Linux install path is recognised as a browser along with Chrome and Chromium.
    QTest::newRow("edge with a debugging port")
        << u"/opt/microsoft/msedge/msedge"_s << u"/opt/microsoft/msedge/msedge --remote-debugging-port=9229"_s << false
        << true;
    QTest::newRow("chrome without a debugging port")
        << u"/opt/google/chrome/chrome"_s << u"/opt/google/chrome/chrome"_s << false << false;
    // A node inspector port is not a browser's debugging port, and node here is not an app helper.
    QTest::newRow("node with an inspector port")
        << u"/usr/bin/node"_s << u"node --inspect=9229 server.js"_s << false << false;
}

void TestLaunchChain::linuxExclusions()
{
    // The rows use Linux install paths, so the slot skips elsewhere rather than fail on forms that
    // platform does not use.
    if (!onLinux())
        QSKIP("the Linux forms of browsers and helpers");
    QFETCH(QString, executable);
    QFETCH(QString, commandLine);
    const ProcessRow row = proc(42, 1, executable, commandLine);
    QTEST(LaunchChain::isAppHelperProcess(row), "appHelper");
    QTEST(LaunchChain::isBrowserDebugPortProcess(row), "debugBrowser");
}

void TestLaunchChain::devToolInChain_data()
{
    QTest::addColumn<ProcessRows>("table");
    QTest::addColumn<bool>("expected");

    // Shared listening process: pid 10 under parent 9, with no tool word of its own.
    const ProcessRow python = proc(10, 9, u"/usr/bin/python3"_s, u"python3 app.py"_s);
    // zsh is not a dev tool, so a two-row chain with no tool word anywhere is expected false.
    QTest::newRow("nothing in the chain") << ProcessRows{python, proc(9, 1, u"/bin/zsh"_s, u"zsh"_s)} << false;
    // The listening process alone can satisfy the check, so the search includes the process
    // itself.
    QTest::newRow("the process itself") << ProcessRows{nodeServer} << true;
    // Walking up from pid 10: 9, 8 and 7 are shells, and npx at 6 is the fourth ancestor, which is
    // still found.
    QTest::newRow("the fourth ancestor") << ProcessRows{python, proc(9, 8, u"/bin/sh"_s, u"sh"_s),
                                                        proc(8, 7, u"/bin/sh"_s, u"sh"_s),
                                                        proc(7, 6, u"/bin/sh"_s, u"sh"_s),
                                                        proc(6, 5, u"/usr/bin/npx"_s, u"npx tsx watch"_s)}
                                         << true;
    // The same chain with one more shell pushes npx to pid 5, the fifth ancestor, and the check is
    // expected false, so the walk stops after four ancestors.
    QTest::newRow("the fifth ancestor is too far") << ProcessRows{python,
                                                                  proc(9, 8, u"/bin/sh"_s, u"sh"_s),
                                                                  proc(8, 7, u"/bin/sh"_s, u"sh"_s),
                                                                  proc(7, 6, u"/bin/sh"_s, u"sh"_s),
                                                                  proc(6, 5, u"/bin/sh"_s, u"sh"_s),
                                                                  proc(5, 1, u"/usr/bin/npx"_s, u"npx tsx watch"_s)}
                                                   << false;
}

void TestLaunchChain::devToolInChain()
{
    QFETCH(ProcessRows, table);
    // The first row is the listening process; the whole table is handed to ancestorsOf to build
    // the chain above it.
    QTEST(LaunchChain::hasDevToolInChain(table.first(), ancestorsOf(table)), "expected");
}

void TestLaunchChain::classifyRuntime_data()
{
    QTest::addColumn<ProcessRows>("table");
    QTest::addColumn<RuntimeKind>("expected");

    // node server.js has no framework word, so it takes the Node kind.
    QTest::newRow("plain node") << ProcessRows{nodeServer} << RuntimeKind::Node;
    QTest::newRow("tsx is node") << ProcessRows{proc(1, 0, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/tsx"_s)}
                                 << RuntimeKind::Node;
    // Even a Ruby process with no development word falls back to Node, so Node is the default when
    // nothing else matches.
    QTest::newRow("no development word at all")
        << ProcessRows{proc(1, 0, u"/usr/bin/ruby"_s, u"ruby app.rb"_s)} << RuntimeKind::Node;
    // The next-server process title alone gives Next without any path.
    QTest::newRow("next server title") << ProcessRows{proc(1, 0, u"/usr/bin/node"_s, u"next-server (v15.0.0)"_s)}
                                       << RuntimeKind::Next;
    QTest::newRow("vite") << ProcessRows{proc(1, 0, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite"_s)}
                          << RuntimeKind::Vite;
    // next appears as a whole folder in the parent's executable path, and Next is expected to
    // outrank the Vite found on the process itself.
    QTest::newRow("vite under a path holding next as a folder")
        << ProcessRows{proc(2, 1, u"/usr/bin/node"_s, u"node node_modules/.bin/vite"_s),
                       proc(1, 0, u"/Users/me/next/bin/pnpm"_s, u"pnpm dev"_s)}
        << RuntimeKind::Next;
    // Tool names are words or path components, never parts of other words.
    QTest::newRow("vite under a path holding nextgen")
        << ProcessRows{proc(2, 1, u"/usr/bin/node"_s, u"node node_modules/.bin/vite"_s),
                       proc(1, 0, u"/Users/me/nextgen/bin/pnpm"_s, u"pnpm dev"_s)}
        << RuntimeKind::Vite;
    // A next word on a bun process gives Next, not Bun, so Next is checked before Bun.
    QTest::newRow("next run by bun") << ProcessRows{proc(2, 1, u"/Users/me/.bun/bin/bun"_s, u"bun next dev"_s)}
                                     << RuntimeKind::Next;
    // With no framework word, bun as the executable gives Bun.
    QTest::newRow("bun by path") << ProcessRows{proc(2, 1, u"/Users/me/.bun/bin/bun"_s, u"bun server.ts"_s)}
                                 << RuntimeKind::Bun;
    // bun as a word in an ancestor's command line, after sh -c, is enough for Bun.
    QTest::newRow("bun as a word of an ancestor")
        << ProcessRows{proc(2, 1, u"node"_s, u"node server.js"_s), proc(1, 0, u"sh"_s, u"sh -c bun run dev"_s)}
        << RuntimeKind::Bun;
    // An agent-browser process wins even over a next dev parent, so that kind is decided before
    // the chain is consulted.
    QTest::newRow("agent browser before next")
        << ProcessRows{proc(2, 1, u"/opt/agent-browser/bin/agent-browser-linux-x64"_s, u"agent-browser-linux-x64"_s),
                       proc(1, 0, u"node"_s, u"next dev"_s)}
        << RuntimeKind::AgentBrowser;
    // The agent-browser name on an ancestor does not count; only the process itself can be an
    // agent browser.
    QTest::newRow("agent browser only counts on the process")
        << ProcessRows{proc(2, 1, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(1, 0, u"/opt/agent-browser/bin/agent-browser-linux-x64"_s, u"agent-browser-linux-x64"_s)}
        << RuntimeKind::Node;
}

// Tool names count as words or path components of a process's text, never inside other words.
void TestLaunchChain::runtimeKinds_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<RuntimeKind>("expected");
    // Each text is an executable path, a space, then a command line: the same shape runtimeOfText
    // is given.
    const QList<std::pair<const char*, RuntimeKind>> rows{
        {"/usr/bin/node node invite-api.js", RuntimeKind::Node},
        {"/usr/bin/node node /home/me/nextgen/server.js", RuntimeKind::Node},
        {"/usr/bin/bash /bin/bash ./serve-nextgen-docs.sh", RuntimeKind::Node},
        {"/usr/bin/node node /app/node_modules/.bin/vitest --ui", RuntimeKind::Node},
        {"/usr/bin/node node /srv/vite-docs/server.js", RuntimeKind::Node},
        {"/usr/bin/node node /app/node_modules/.bin/vite --port 5173", RuntimeKind::Vite},
        {"/usr/bin/node node /app/node_modules/vite/bin/vite.js", RuntimeKind::Vite},
        {"/usr/bin/node npm exec vite@5 --port 5173", RuntimeKind::Vite},
        {"/usr/bin/node node /app/node_modules/next/dist/bin/next dev", RuntimeKind::Next},
        {"/usr/bin/node next-server (v15.0.0)", RuntimeKind::Next},
        {"/usr/bin/node npm exec next@14 dev", RuntimeKind::Next},
        {"/home/me/.bun/bin/bun bun run dev", RuntimeKind::Bun},
        {"/home/me/.bun/bin/bun bun --bun vite", RuntimeKind::Vite},
        {"/usr/bin/node node /home/me/bunker/server.js", RuntimeKind::Node},
    };
    // The raw text becomes the row name, while the data passes through toLower, so runtimeOfText
    // is only tested with lower-cased text.
    for (const auto& [text, kind] : rows)
        QTest::newRow(text) << QString::fromUtf8(text).toLower() << kind;
}

void TestLaunchChain::runtimeKinds()
{
    QFETCH(QString, text);
    QTEST(LaunchChain::runtimeOfText(text), "expected");
}

void TestLaunchChain::classifyRuntime()
{
    QFETCH(ProcessRows, table);
    QTEST(LaunchChain::classifyRuntime(table.first(), ancestorsOf(table)), "expected");
}

void TestLaunchChain::launchProcess_data()
{
    QTest::addColumn<ProcessRows>("table");
    QTest::addColumn<qint32>("expected"); // 0: none

    // What the user ran: the outermost tool of the chain.
    QTest::newRow("the outermost package manager")
        << ProcessRows{proc(30, 20, u"/usr/local/bin/node"_s, u"node server.js"_s),
                       proc(20, 10, u"/usr/local/bin/npm"_s, u"npm run dev"_s),
                       proc(10, 1, u"/usr/local/bin/pnpm"_s, u"pnpm dev"_s)}
        << 10;
    // The process's own vite line would do, but the npm ancestor at 20 lies further out and is
    // chosen.
    QTest::newRow("a package-manager ancestor before the process's own dev line")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite"_s),
                       proc(20, 10, u"/usr/local/bin/npm"_s, u"npm run dev"_s)}
        << 20;
    // With no tool above it, the plain node server is its own launch; 300 is nodeServer's pid.
    QTest::newRow("plain node server") << ProcessRows{nodeServer, shell} << 300;
    // next dev at 20 started the next-server at 30, and the outer dev command is the launch.
    QTest::newRow("next server under next dev")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"next-server (v15.0.0)"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/next dev"_s)}
        << 20;
    // A tsx watch process around vite is the launch rather than the vite it restarts.
    QTest::newRow("a watcher around the server")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/tsx watch"_s)}
        << 20;
    // esbuild's service is started by vite, so vite at 20 is the launch, not the listening
    // esbuild.
    QTest::newRow("an esbuild service under vite")
        << ProcessRows{proc(30, 20, u"/app/node_modules/@esbuild/linux-x64/bin/esbuild"_s, u"esbuild --service"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite"_s)}
        << 20;
    // A command line that is only a parenthesised name gives no launch.
    QTest::newRow("parenthesised name") << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"(node)"_s), shell} << 0;
    // "run" as the first word is not a tool, so no launch is found even though "dev" follows.
    QTest::newRow("first word run") << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"run dev"_s), shell} << 0;
    // A non-development process under a plain shell has no launch.
    QTest::newRow("not a development tool")
        << ProcessRows{proc(30, 20, u"/usr/bin/python3"_s, u"python3 -m http.server"_s), shell} << 0;
    // An upper-case BUN executable still counts as bun, so the process is its own launch.
    QTest::newRow("bun by executable name")
        << ProcessRows{proc(30, 20, u"/Users/me/.bun/bin/BUN"_s, u"bun server.ts"_s), shell} << 30;

    // What started the command (a program that ran `bash -c`, which ran it in its own process) is no part of it,
    // whatever its words read like.
    QTest::newRow("under tmux, whose session reads like a dev line")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(20, 1, u"/usr/bin/tmux"_s, u"tmux new -s dev"_s)}
        << 30;
    // The editor's folder argument holds npm and dev inside longer words; it breaks the chain, so
    // even the pnpm above it at 10 is not reached.
    QTest::newRow("under a task runner whose words read like npm and dev")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(20, 10, u"/opt/editor/editor"_s, u"/opt/editor/editor --folder=/home/me/dev-npmtools"_s),
                       proc(10, 1, u"/usr/bin/pnpm"_s, u"pnpm dev"_s)}
        << 30;
    // An interactive shell whose rc-file path reads like npm and dev is not a launch, so node at
    // 30 is its own launch.
    QTest::newRow("the user's shell, whose words read like npm and dev")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(20, 1, u"/usr/bin/bash"_s, u"bash --rcfile /home/me/dev/npm.rc"_s)}
        << 30;
    // The parent is this test's own pid, whose command line holds npm and dev; it must never be
    // taken as the launch.
    QTest::newRow("this program") << ProcessRows{proc(30, qint32(QCoreApplication::applicationPid()),
                                                      u"/usr/bin/node"_s, u"node server.js"_s),
                                                 proc(qint32(QCoreApplication::applicationPid()), 1,
                                                      u"/opt/dev/porthive"_s, u"/opt/dev/porthive npm dev"_s)}
                                  << 30;
    // Through sh -c and make, the walk reaches pnpm at 10, the outermost tool, as in the first
    // row.
    QTest::newRow("through a command string, make and pnpm")
        << ProcessRows{proc(30, 25, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(25, 20, u"/usr/bin/dash"_s, u"sh -c node server.js; echo done"_s),
                       proc(20, 10, u"/usr/bin/make"_s, u"make dev"_s), proc(10, 1, u"/usr/bin/pnpm"_s, u"pnpm dev"_s)}
        << 10;
    // A start script is what the user ran.
    QTest::newRow("a start script") << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js --verbose"_s),
                                                   proc(20, 10, u"/usr/bin/bash"_s, u"/bin/bash ./dev.sh --verbose"_s),
                                                   proc(10, 1, u"/usr/bin/bash"_s, u"-bash"_s)}
                                    << 20;
    // A script run by path under bash -e is the launch even without a .sh suffix; tmux at 10 is
    // not.
    QTest::newRow("a start script on PATH, under tmux")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"bash -e /home/me/bin/devserve"_s),
                       proc(10, 1, u"/usr/bin/tmux"_s, u"tmux"_s)}
        << 20;
    // The dev.sh script at 20 wraps npm at 30, and the script is the outermost thing the user ran.
    QTest::newRow("a start script around npm")
        << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(35, 30, u"/usr/bin/dash"_s, u"sh -c node server.js"_s),
                       proc(30, 20, u"/usr/bin/node"_s, u"npm run dev"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"/bin/bash ./dev.sh"_s),
                       proc(10, 1, u"/usr/bin/zsh"_s, u"-zsh"_s)}
        << 20;
    // npm at 20 runs scripts/dev.sh at 30; npm, being further out, is the launch.
    QTest::newRow("npm running a start script")
        << ProcessRows{proc(40, 30, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(30, 20, u"/usr/bin/bash"_s, u"bash ./scripts/dev.sh"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"npm run dev"_s), proc(10, 1, u"/usr/bin/zsh"_s, u"zsh -i"_s)}
        << 20;

    // The tools web developers type: what they ran is the launch, never what the tool started for itself.
    QTest::newRow("npx through its script shell")
        << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite --port 5173"_s),
                       proc(35, 30, u"/usr/bin/dash"_s, u"sh -c 'vite' --port 5173"_s),
                       proc(30, 20, u"/usr/bin/node"_s, u"npm exec vite --port 5173"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"-bash"_s)}
        << 30;
    // npm start at 30 is the launch above the sh -c at 35 it started.
    QTest::newRow("npm start") << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node server.js --port 4810"_s),
                                              proc(35, 30, u"/usr/bin/dash"_s, u"sh -c node server.js --port 4810"_s),
                                              proc(30, 20, u"/usr/bin/node"_s, u"npm start"_s),
                                              proc(20, 10, u"/usr/bin/zsh"_s, u"-zsh"_s)}
                               << 30;
    // make dev at 30 is the launch; the sh -c at 35 with its PORT assignment is make's own child.
    QTest::newRow("make dev") << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node server.js"_s),
                                             proc(35, 30, u"/usr/bin/dash"_s, u"/bin/sh -c PORT=4200 node server.js"_s),
                                             proc(30, 20, u"/usr/bin/make"_s, u"make dev"_s),
                                             proc(20, 10, u"/usr/bin/bash"_s, u"bash"_s)}
                              << 30;
    // node --watch at 30 restarts node at 40, so the watcher is the launch.
    QTest::newRow("node in watch mode") << ProcessRows{proc(40, 30, u"/usr/bin/node"_s, u"/usr/bin/node server.js"_s),
                                                       proc(30, 20, u"/usr/bin/node"_s, u"node --watch server.js"_s),
                                                       proc(20, 10, u"/usr/bin/bash"_s, u"bash"_s)}
                                        << 30;
    // A concurrently-style dev script that runs two "dev:" scripts: the dev script is what ran, however deep.
    QTest::newRow("a dev: script under the project's dev script")
        << ProcessRows{proc(80, 70, u"/usr/bin/node"_s, u"node api.js"_s),
                       proc(70, 60, u"/usr/bin/dash"_s, u"sh -c node api.js"_s),
                       proc(60, 50, u"/usr/bin/node"_s, u"npm run dev:api"_s),
                       proc(50, 40, u"/usr/bin/dash"_s, u"/bin/sh -c npm run dev:api"_s),
                       proc(40, 35, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/concurrently npm:dev:*"_s),
                       proc(35, 30, u"/usr/bin/dash"_s, u"sh -c concurrently npm:dev:*"_s),
                       proc(30, 20, u"/usr/bin/node"_s, u"npm run dev"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"bash"_s)}
        << 30;
    // Typed directly under bash, npm run dev:api at 60 is itself the launch.
    QTest::newRow("a dev: script the user typed")
        << ProcessRows{proc(80, 70, u"/usr/bin/node"_s, u"node api.js"_s),
                       proc(70, 60, u"/usr/bin/dash"_s, u"sh -c node api.js"_s),
                       proc(60, 20, u"/usr/bin/node"_s, u"npm run dev:api"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"bash"_s)}
        << 60;
    // This program's relaunch is no part of what the user ran: what runs in it is.
    QTest::newRow("under this program's relaunch shell")
        << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(35, 30, u"/usr/bin/dash"_s, u"sh -c node server.js"_s),
                       proc(30, 20, u"/usr/bin/node"_s, u"npm run dev"_s),
                       proc(
                           20, 1, u"/usr/bin/bash"_s,
                           u"/bin/bash -l -i -c exec 2>&1; export PORTHIVE_LAUNCH_ENVIRONMENT=\"${$}:\"; npm run dev"_s)}
        << 30;
    // Init, a container's entrypoint and a process manager adopt or keep what they did not start.
    QTest::newRow("under init") << ProcessRows{proc(30, 1, u"/usr/bin/node"_s, u"node server.js"_s),
                                               proc(1, 0, u"/usr/bin/bash"_s, u"bash /entrypoint.sh"_s)}
                                << 30;
    // A process manager's daemon title at 20 does not make the daemon the launch of the node it
    // keeps.
    QTest::newRow("under a process manager")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node /home/me/app/server.js"_s),
                       proc(20, 1, u"/usr/bin/node"_s, u"PM2 v5.3.0: God Daemon (/home/me/.pm2)"_s)}
        << 30;
    // An editor's node host at 20 started the server, but it is an app helper, not a launch; node
    // at 30 stays.
    QTest::newRow("under an editor's node host")
        << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(20, 10, u"/usr/share/code/code"_s,
                            u"/usr/share/code/code --type=utility --utility-sub-type=node.mojom.NodeService"_s)}
        << 30;
}

void TestLaunchChain::launchProcess()
{
    QFETCH(ProcessRows, table);
    QFETCH(qint32, expected);
    const std::optional<ProcessRow> launch = LaunchChain::launchProcess(table.first(), ancestorsOf(table));
    // Mapping a missing launch to 0 lets the no-launch rows share one qint32 column with the rest.
    QCOMPARE(launch ? launch->pid : 0, expected);
}

void TestLaunchChain::managedProcessIDs_data()
{
    QTest::addColumn<ProcessRows>("table");
    QTest::addColumn<ProcessIDs>("expected");

    // IDs run from the launch inward to the listening process: pnpm 10, npm 20, node 30; the login
    // shell at 5 is left out.
    QTest::newRow("outermost package manager inward")
        << ProcessRows{proc(30, 20, u"/usr/local/bin/node"_s, u"node server.js"_s),
                       proc(20, 10, u"/usr/local/bin/npm"_s, u"npm run dev"_s),
                       proc(10, 5, u"/usr/local/bin/pnpm"_s, u"pnpm dev"_s), proc(5, 1, u"/bin/zsh"_s, u"-zsh"_s)}
        << ProcessIDs{10, 20, 30};
    // The sh -c between npm and node is part of the managed chain, so 25 sits between 20 and 30.
    QTest::newRow("through a shell") << ProcessRows{proc(30, 25, u"/usr/bin/node"_s, u"node server.js"_s),
                                                    proc(25, 20, u"/bin/sh"_s, u"sh -c node server.js"_s),
                                                    proc(20, 1, u"/usr/bin/node"_s, u"npm run dev"_s)}
                                     << ProcessIDs{20, 25, 30};
    // With no launch above it, only nodeServer's own pid, 300, is managed.
    QTest::newRow("plain node server") << ProcessRows{nodeServer, shell} << ProcessIDs{300};
    // The list starts at the launch process, vite at 20, and ends at the listening esbuild at 30;
    // zsh at 10 is outside.
    QTest::newRow("from the launch process")
        << ProcessRows{proc(30, 20, u"/app/node_modules/@esbuild/linux-x64/bin/esbuild"_s, u"esbuild --service"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"node /app/node_modules/.bin/vite"_s),
                       proc(10, 1, u"/bin/zsh"_s, u"-zsh"_s)}
        << ProcessIDs{20, 30};
    // When launchProcess finds none, only the listening process is returned.
    QTest::newRow("no launch process") << ProcessRows{proc(30, 20, u"/usr/bin/node"_s, u"(node)"_s), shell}
                                       << ProcessIDs{30};
    // npm at 5 is its own parent, yet it appears once, so the walk must stop on a repeated pid.
    QTest::newRow("self-parented package manager, once")
        << ProcessRows{proc(30, 5, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(5, 5, u"/usr/bin/node"_s, u"npm run dev"_s)}
        << ProcessIDs{5, 30};
    // A listening process that is its own parent yields just its own pid.
    QTest::newRow("self-parented listening process")
        << ProcessRows{proc(5, 5, u"/usr/bin/pnpm"_s, u"pnpm dev"_s)} << ProcessIDs{5};
    // pids 5 and 6 are each other's parents; the cycle is cut, npm 6 comes first and the listening
    // 5 stays last.
    QTest::newRow("cycle keeps the listening process last")
        << ProcessRows{proc(5, 6, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(6, 5, u"/usr/bin/node"_s, u"npm run dev"_s)}
        << ProcessIDs{6, 5};
    // A CI runner whose job name reads npm-dev is what started the command, so it is left out and
    // the list begins at npm, 20.
    QTest::newRow("not what started the command")
        << ProcessRows{proc(30, 25, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(25, 20, u"/usr/bin/dash"_s, u"sh -c node server.js"_s),
                       proc(20, 10, u"/usr/bin/node"_s, u"npm run dev"_s),
                       proc(10, 1, u"/opt/ci/runner"_s, u"/opt/ci/runner --job npm-dev"_s)}
        << ProcessIDs{20, 25, 30};
    // The start script at 20 and everything it started down to node at 40 are managed; the
    // interactive bash at 10 is not.
    QTest::newRow("a start script and what it started")
        << ProcessRows{proc(40, 35, u"/usr/bin/node"_s, u"node server.js"_s),
                       proc(35, 30, u"/usr/bin/dash"_s, u"sh -c node server.js"_s),
                       proc(30, 20, u"/usr/bin/node"_s, u"npm run dev"_s),
                       proc(20, 10, u"/usr/bin/bash"_s, u"/bin/bash ./dev.sh"_s),
                       proc(10, 1, u"/usr/bin/bash"_s, u"bash"_s)}
        << ProcessIDs{20, 30, 35, 40};
}

void TestLaunchChain::managedProcessIDs()
{
    QFETCH(ProcessRows, table);
    // The expected list's order matters: it compares the whole sequence, outermost first.
    QTEST(LaunchChain::managedProcessIDs(table.first(), ancestorsOf(table)), "expected");
}

PORTHIVE_TEST_MAIN(TestLaunchChain)
#include "tst_launchchain.moc"
