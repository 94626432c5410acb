/*
 * Classifies a listening process by its chain of ancestors. It decides whether the process is a
 * development server worth listing, which runtime it runs, which ancestor started it and could
 * start it again, and which process IDs an action should signal. Each member carries its row and a
 * lowercased text of its executable and command line, and the tests match substrings or word
 * pieces of that text. launchReach walks outward from the listening process while members look
 * like mere starters, and both launch and managed build on it. The static helpers build a
 * throwaway chain, or test one row, for callers that hold rows rather than a chain.
 */
#include "discovery/launchchain.h"

#include "discovery/launchcommand.h"
#include "discovery/launchenvironment.h"
#include "discovery/pathtext.h"
#include "platform/launching/processsignals.h"
#include "platform/listings/detectionplatform.h"

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// True when any needle occurs anywhere in the text as a plain substring; an empty needle list
// gives false.
bool containsAny(const QString& text, std::initializer_list<QStringView> needles)
{
    return std::any_of(needles.begin(), needles.end(), [&](QStringView needle) { return text.contains(needle); });
}

bool matchesAny(const QString& text, const QList<DetectionPlatform::ProcessTextRule>& rules)
{
    return std::any_of(rules.cbegin(), rules.cend(),
                       [&](const DetectionPlatform::ProcessTextRule& rule) { return rule.matches(text); });
}

// Plain substring tests on the lowercased text, so "tsx", "next" and "vite" also match inside
// longer words, while the spaced forms need a space on both sides.
bool isDevText(const QString& text)
{
    return containsAny(text, {u"node", u"/npm", u" npm ", u"/pnpm", u" pnpm ", u"/yarn", u" yarn ", u"/bun", u" bun ",
                              u"tsx", u"next", u"vite"});
}

// Matches the agent-browser binaries by path, or a text that ends in the agent-browser executable
// itself.
bool isAgentBrowserText(const QString& text)
{
    return containsAny(text, {u"/agent-browser/bin/agent-browser-", u"/agent-browser/bin/agent-browser.js"}) ||
           text.endsWith(u"/agent-browser"_s);
}

// Both tests are plain substrings, so "npm" also matches within "pnpm", and "dev" matches within
// any longer word.
bool isPackageManagerDevText(const QString& text)
{
    return containsAny(text, {u"pnpm", u"npm", u"yarn", u"bun"}) && text.contains(u"dev"_s);
}

// The programs a user runs to start a server that run other programs in turn: JavaScript runtimes and package
// managers (their executable, or the first word where a runtime runs them), and task runners.
bool isToolName(const QString& name)
{
    // Matched whole and case-sensitively, so callers lowercase the name first.
    static const QStringList tools{u"node"_s, u"nodejs"_s,   u"bun"_s,  u"bunx"_s,    u"npm"_s,  u"npx"_s,
                                   u"pnpm"_s, u"pnpx"_s,     u"yarn"_s, u"yarnpkg"_s, u"tsx"_s,  u"vite"_s,
                                   u"next"_s, u"corepack"_s, u"make"_s, u"gmake"_s,   u"turbo"_s};
    return tools.contains(name);
}

// Words and path components of a lowercased text: "node /app/node_modules/.bin/vite" gives node, app,
// node_modules, .bin and vite.
QList<QStringView> wordPieces(QStringView text)
{
    QList<QStringView> pieces;
    qsizetype start = 0;
    // Runs one past the end so that the last piece is flushed; a separator right after another
    // adds nothing, so "a//b" gives only a and b.
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text.at(i).isSpace() || text.at(i) == u'/') {
            if (i > start)
                pieces.append(text.sliced(start, i - start));
            start = i + 1;
        }
    }
    return pieces;
}

// A piece that names `tool`: the name alone, with a version ("next@14") or as a script ("vite.js").
bool namesTool(QStringView piece, QStringView tool)
{
    // For example, "next@14" leaves "@14" and names next, but "nextjs" leaves "js" and does not.
    if (!piece.startsWith(tool))
        return false;
    const QStringView rest = piece.sliced(tool.size());
    return rest.isEmpty() || rest.startsWith(u'@') || rest == u".js" || rest == u".mjs" || rest == u".cjs";
}

// A process manager keeps servers running on its own; what it started, it started for itself.
bool isProcessManagerText(const QString& text)
{
    // Matched as whole pieces, so "/opt/pm2/bin/pm2" counts but "pm2-logrotate" does not.
    const QList<QStringView> pieces = wordPieces(text);
    return std::any_of(pieces.cbegin(), pieces.cend(),
                       [](QStringView piece) { return piece == u"pm2" || piece == u"forever"; });
}

bool isToolProcess(const ProcessRow& row, const QString& text)
{
    // A process-manager text overrides the name tests below, so such a member never counts as a
    // tool.
    if (isProcessManagerText(text))
        return false;
    if (isToolName(lastPathComponent(row.executable).toLower()))
        return true;
    // Falls back to the first word of the listed command line when the executable's own name is
    // not a tool's; with no space, the whole line is that word.
    const qsizetype space = row.commandLine.indexOf(u' ');
    return isToolName(lastPathComponent(space < 0 ? row.commandLine : row.commandLine.first(space)).toLower());
}

} // namespace

LaunchChain::LaunchChain(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    m_members.reserve(ancestors.size() + 1);
    // The listening process is member 0, and its ancestors follow in the order given; launchReach
    // and managed read higher indexes as further out.
    m_members.append({process, processText(process)});
    for (const ProcessRow& row : ancestors)
        m_members.append({row, processText(row)});
}

LaunchChain::LaunchChain(QList<Member> members)
    : m_members(std::move(members))
{
    // Every query reads m_members.first(), so an empty chain is not allowed.
    Q_ASSERT(!m_members.isEmpty());
}

ShellRun LaunchChain::shellRunOf(const ProcessRow& row)
{
    // A non-shell executable yields a default ShellRun without its command line being split.
    if (!LaunchEnvironment::isShellName(row.executable))
        return {};
    return shellRun(row.executable, LaunchCommand::splitWords(row.commandLine));
}

bool LaunchChain::isRelaunchShell(const ProcessRow& row)
{
    // A shell whose command line exports the launch environment's marker is not counted as a
    // starter in isLaunchPart.
    return row.commandLine.contains(u"export "_s + LaunchEnvironment::markerName() + u'=');
}

bool LaunchChain::isLaunchPart(const Member& member)
{
    const ProcessRow& row = member.row;
    // Init, this app itself and a member that adopts orphans all end the walk.
    if (row.pid <= 1 || row.pid == ProcessSignals::ownProcessId() || member.adoptsOrphans)
        return false;
    // A command-string shell is a starter unless it is a relaunch shell; a script shell always is
    // one and an interactive shell never is. Only a non-shell falls through to the tool test.
    switch (member.shell.role) {
    case ShellRun::Role::CommandString:
        return !isRelaunchShell(row);
    case ShellRun::Role::Script:
        return true;
    case ShellRun::Role::Interactive:
        return false;
    case ShellRun::Role::NotAShell:
        break;
    }
    return isToolProcess(row, member.text);
}

// Up to the first ancestor that only started it, so a server comes back the same whatever started the command: a
// terminal's shell, `bash -c` from a script, tmux or an editor.
qsizetype LaunchChain::launchReach() const
{
    // Member 0 is always inside the reach. For example, when members 1 and 2 pass isLaunchPart and
    // member 3 fails it, the reach is 3.
    qsizetype reach = 1;
    while (reach < m_members.size() && isLaunchPart(m_members.at(reach)))
        ++reach;
    return reach;
}

bool LaunchChain::isWanted() const
{
    const QString& text = m_members.first().text;
    // The helper, browser and agent-browser tests look at the listening process alone.
    const auto tested = m_members.cbegin() + std::min(m_members.size(), wordTestedAncestors + 1);
    // Dev words count in the process and in the first wordTestedAncestors ancestors, so a plain
    // binary started by npm is still wanted. The helper and debug-port rules still exclude it when
    // an ancestor looks like a dev tool.
    const bool devTool = std::any_of(m_members.cbegin(), tested, [](const Member& m) { return isDevText(m.text); });
    return (isAgentBrowserText(text) || devTool) && !matchesAny(text, DetectionPlatform::appHelperRules()) &&
           !matchesAny(text, DetectionPlatform::browserDebugPortRules());
}

RuntimeKind LaunchChain::runtime() const
{
    // Agent-browser is decided before any word test, matching isWanted's test on the listening
    // process alone.
    if (isAgentBrowserText(m_members.first().text))
        return RuntimeKind::AgentBrowser;
    QStringList members;
    // Uses the same window as isWanted, joined with spaces so that the pieces of all members mix
    // in one text.
    for (qsizetype i = 0; i < std::min(m_members.size(), wordTestedAncestors + 1); ++i)
        members.append(m_members.at(i).text);
    return runtimeOfText(members.join(u' '));
}

RuntimeKind LaunchChain::runtimeOfText(const QString& lowercasedText)
{
    // Expects lowercased text, as processText gives. Order decides ties: Next, then Vite, then
    // Bun, otherwise Node. For example, "bun run next dev" gives Next.
    const QList<QStringView> pieces = wordPieces(lowercasedText);
    const auto names = [&pieces](QStringView tool) {
        return std::any_of(pieces.cbegin(), pieces.cend(),
                           [tool](QStringView piece) { return namesTool(piece, tool); });
    };
    // Next's server writes its own title ("next-server (v15.0.0)").
    const bool next = names(u"next") || std::any_of(pieces.cbegin(), pieces.cend(), [](QStringView piece) {
                          return piece == u"next-server" || piece.startsWith(u"next-router-worker") ||
                                 piece.startsWith(u"next-render-worker");
                      });
    if (next)
        return RuntimeKind::Next;
    if (names(u"vite"))
        return RuntimeKind::Vite;
    if (names(u"bun"))
        return RuntimeKind::Bun;
    return RuntimeKind::Node;
}

std::optional<qsizetype> LaunchChain::launchIndex() const
{
    const qsizetype reach = launchReach();
    // A reach above 1 means some ancestor only started the server; the outermost such member, at
    // reach - 1, is the one to run again.
    if (reach > 1)
        return reach - 1;
    // Started straight from what only started it: the process itself, where it is a tool or a shell's command and
    // its listed line could be run again.
    const Member& process = m_members.first();
    // Unlike isLaunchPart, this does not check the process for its pid, this app or orphan
    // adoption, and an interactive shell never counts.
    const bool tool = process.shell.role == ShellRun::Role::CommandString ||
                      process.shell.role == ShellRun::Role::Script ||
                      (process.shell.role == ShellRun::Role::NotAShell && isToolProcess(process.row, process.text));
    // Without a replayable command line, no launch is reported.
    if (tool && isReplayableCommandLine(process.row.commandLine))
        return 0;
    return std::nullopt;
}

std::optional<ProcessRow> LaunchChain::launch() const
{
    const std::optional<qsizetype> index = launchIndex();
    if (!index)
        return std::nullopt;
    // Index 0 returns the listening process's own row.
    return m_members.at(*index).row;
}

QList<qint32> LaunchChain::managed(const std::optional<ProcessRow>& launch) const
{
    qsizetype outermost = -1;
    if (launch) {
        // Searches only inside the launch reach, from its outer end inward, for the launch's pid.
        for (qsizetype i = launchReach() - 1; i >= 0 && outermost < 0; --i) {
            if (m_members.at(i).row.pid == launch->pid)
                outermost = i;
        }
    }
    // A launch outside the reach, or no launch, leaves only the listening process to signal.
    if (outermost < 0)
        return {m_members.first().row.pid};

    // A self-parented or cyclic chain repeats its rows; each process is signalled once, the listening one last.
    QList<qint32> ids;
    for (qsizetype i = 0; i <= outermost; ++i) {
        if (!ids.contains(m_members.at(i).row.pid))
            ids.append(m_members.at(i).row.pid);
    }
    // Reversed so that the outermost starter is signalled first: pids 300 (the server), 200 and
    // 100 with a launch at index 2 give 100, 200, 300.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

LaunchChain::Facts LaunchChain::facts() const
{
    Facts facts;
    facts.wanted = isWanted();
    // An unwanted chain returns with only wanted set, leaving the other fields of Facts at their
    // defaults.
    if (!facts.wanted)
        return facts;
    facts.runtime = runtime();
    facts.launch = launch();
    // Passes the launch already found rather than working it out again.
    facts.managed = managed(facts.launch);
    return facts;
}

QString LaunchChain::processText(const ProcessRow& row)
{
    // The executable, a space, then the command line, all lowercased; every text test in this file
    // works on this form.
    return (row.executable + u' ' + row.commandLine).toLower();
}

bool LaunchChain::isDevCommand(const ProcessRow& row)
{
    return isDevText(processText(row));
}

bool LaunchChain::hasDevToolInChain(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    // Counts wordTestedAncestors ancestors, the same window isWanted covers with the process in
    // front.
    const auto tested = ancestors.cbegin() + std::min(ancestors.size(), wordTestedAncestors);
    return isDevCommand(process) || std::any_of(ancestors.cbegin(), tested, &isDevCommand);
}

bool LaunchChain::isAgentBrowserProcess(const ProcessRow& row)
{
    return isAgentBrowserText(processText(row));
}

bool LaunchChain::isAppHelperProcess(const ProcessRow& row)
{
    return matchesAny(processText(row), DetectionPlatform::appHelperRules());
}

bool LaunchChain::isBrowserDebugPortProcess(const ProcessRow& row)
{
    return matchesAny(processText(row), DetectionPlatform::browserDebugPortRules());
}

bool LaunchChain::isPackageManagerDevProcess(const ProcessRow& row)
{
    return isPackageManagerDevText(processText(row));
}

bool LaunchChain::isServerChain(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    // Each of these static helpers builds a fresh chain for a single answer, working out every
    // member's text again on each call.
    return LaunchChain(process, ancestors).isWanted();
}

RuntimeKind LaunchChain::classifyRuntime(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    return LaunchChain(process, ancestors).runtime();
}

std::optional<ProcessRow> LaunchChain::launchProcess(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    return LaunchChain(process, ancestors).launch();
}

QList<qint32> LaunchChain::managedProcessIDs(const ProcessRow& process, const QList<ProcessRow>& ancestors)
{
    const LaunchChain chain(process, ancestors);
    // Uses the chain's own launch, as facts() does.
    return chain.managed(chain.launch());
}
