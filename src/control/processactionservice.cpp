#include "control/processactionservice.h"

#include "base/apperror.h"
#include "base/asyncwork.h"
#include "control/actionerror.h"
#include "control/controllog.h"
#include "control/serverlogservice.h"
#include "control/sleeper.h"
#include "discovery/launchcommand.h"
#include "discovery/launchenvironment.h"
#include "platform/desktop/workspace.h"
#include "platform/launching/childprocess.h"
#include "platform/launching/loginshell.h"
#include "platform/launching/processexitwatch.h"
#include "platform/launching/processsignals.h"
#include "platform/listings/processidentity.h"
#include "platform/storage/regularfile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

using Logs = std::shared_ptr<ServerLogService>;
using Stage = LaunchOutcome::Stage;

QThreadPool* sharedPool()
{
    return QThreadPool::globalInstance();
}

// The command itself, or the project's own dev command where the command cannot run as it stands. A "dev:" script
// runs as it is: the scan gives the project's dev script itself where the variant ran under it.
QString chooseCommand(const QString& trimmed, const QString& projectPath)
{
    if (!isReplayableCommandLine(trimmed))
        return projectDevCommand(projectPath).value_or(QString());
    return trimmed;
}

std::shared_ptr<FileDescriptor> openForWriting(const QString& path)
{
    // An existing regular file only (a named pipe put there would stop the server once full), never through a
    // link, and never inherited by another child. The log writer also reads it back when it drops the older part.
    return std::make_shared<FileDescriptor>(RegularFile::open(path, O_RDWR));
}

struct LaunchStart
{
    std::shared_ptr<ChildProcess> child;
    // The log writer, where it runs.
    std::shared_ptr<ChildProcess> writer;
    // Holds a byte once the login shell got past its start-up files to the command.
    std::shared_ptr<FileDescriptor> reached;
    QString failure;
};

// What the login shell runs once its start-up files are done, right before the command: a byte on descriptor 3,
// which is then closed so the command does not inherit it. A shell that ends without it never ran the command (a
// start-up file that exits or runs another shell in its place). Written from a subshell: once the watch is over
// nobody reads the pipe, and the write's SIGPIPE must not end the shell that is about to run the command.
QString reachedText()
{
    return u"(printf . >&3) 2>/dev/null; exec 3>&-; "_s;
}

bool commandReached(const FileDescriptor& reached)
{
    char byte = 0;
    ssize_t n = -1;
    do {
        n = ::read(reached.get(), &byte, 1);
    } while (n < 0 && errno == EINTR);
    return n == 1;
}

void writeLine(int fd, const QString& text)
{
    const QByteArray line = text.toUtf8() + '\n';
    qsizetype written = 0;
    while (written < line.size()) {
        const ssize_t n = ::write(fd, line.constData() + written, size_t(line.size() - written));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += n;
    }
}

// The writer between the server and its log, reading from a pipe the server writes into: the write end, or an
// invalid descriptor where there is no writer to start (the server then writes into the log itself).
FileDescriptor startLogWriter(const LaunchSetup& setup, const QString& projectPath, int logFd,
                              std::shared_ptr<ChildProcess>& writer)
{
    if (setup.logWriter.isEmpty()) {
        qCDebug(lcControl) << "no log writer found: the server writes into its log itself";
        return {};
    }
    int ends[2] = {-1, -1};
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        qCDebug(lcControl) << "no pipe for the log writer: the server writes into its log itself:"
                           << qt_error_string(errno);
        return {};
    }
    FileDescriptor readEnd(ends[0]);
    FileDescriptor writeEnd(ends[1]);
    ChildProcess::Options options;
    options.program = setup.logWriter;
    options.arguments = {QString::number(setup.logCapBytes)};
    options.workingDirectory = projectPath;
    options.inputFd = readEnd.get();
    options.outputFd = logFd;
    try {
        writer = ChildProcess::start(options);
    } catch (const SystemError& error) {
        qCDebug(lcControl) << "the log writer" << setup.logWriter
                           << "could not start: the server writes into its log itself:" << error.description();
        return {};
    }
    return writeEnd;
}

// What a launch runs: the login shell with the text that sets the variables and then runs the command, and the
// variables' carriers in its environment. The check before a launch and the launch itself both take it from here.
struct ShellLaunch
{
    LoginShell::Invocation shell;
    QStringList environment;
};

ShellLaunch shellLaunch(const LaunchSetup& setup, const QString& command, const LaunchEnvironment::Variables& variables)
{
    const QString text = LaunchEnvironment::exportText(variables) + reachedText() + command;
    return {setup.shell.isEmpty() ? LoginShell::userInvocation(text) : LoginShell::invocation(setup.shell, text),
            LaunchEnvironment::carriers(variables)};
}

ChildProcess::Options shellOptions(const ShellLaunch& launch)
{
    ChildProcess::Options options;
    options.program = launch.shell.program;
    options.arguments = launch.shell.arguments;
    options.errorToNull = launch.shell.quietStart;
    options.environment = launch.environment;
    return options;
}

// A launch that could not start is refused before anything is stopped or created: the old server would be gone
// and every later start would fail the same way.
void checkCanStart(const ShellLaunch& launch)
{
    const QFileInfo shell(launch.shell.program);
    if (!shell.isAbsolute() || !shell.isFile() || !shell.isExecutable())
        throw ActionError::loginShellUnavailable();
    switch (ChildProcess::sizeProblem(shellOptions(launch))) {
    case ChildProcess::SizeProblem::None:
        return;
    case ChildProcess::SizeProblem::StringTooLong:
        throw ActionError::launchTooLong();
    case ChildProcess::SizeProblem::TooLarge:
        throw ActionError::launchTooLarge();
    }
}

// Starts the login shell with the command; when it cannot start, the reason goes into the log so the user can
// read it there.
LaunchStart startShell(const LaunchSetup& setup, const ShellLaunch& launch, const QString& projectPath, int logFd)
{
    LaunchStart started;
    const FileDescriptor pipe = startLogWriter(setup, projectPath, logFd, started.writer);
    ChildProcess::Options options = shellOptions(launch);
    options.workingDirectory = projectPath;
    options.outputFd = pipe.isValid() ? pipe.get() : logFd;
    int ends[2] = {-1, -1};
    FileDescriptor reachedWrite;
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        started.reached = std::make_shared<FileDescriptor>(ends[0]);
        reachedWrite.reset(ends[1]);
        options.extraFd = reachedWrite.get();
    } else {
        qCDebug(lcControl) << "no pipe to see the command reached: a login shell that ends at once counts as started"
                           << qt_error_string(errno);
    }
    try {
        started.child = ChildProcess::start(options);
    } catch (const SystemError& error) {
        started.failure = u"Could not start %1 in %2: %3"_s.arg(options.program, projectPath, error.description());
        writeLine(options.outputFd, started.failure);
    }
    // Our end of the pipe closes here, so the writer ends with the server's last descriptor on it.
    return started;
}

// Sends to the process the scan listed under `id`: when its start time is known, a process that has taken the id
// since counts as gone (ESRCH) and gets nothing.
int sendToListed(qint32 id, const QHash<qint32, quint64>& startTimes, int signal)
{
    const auto start = startTimes.constFind(id);
    if (start != startTimes.cend())
        return ProcessIdentity::send(id, *start, signal);
    return ProcessSignals::send(id, signal);
}

QCoro::Task<> discardQuietly(Logs logs, ServerLogSession session)
{
    try {
        auto discard = logs->discardSession(session);
        co_await discard;
    } catch (...) {
    }
}

QCoro::Task<PreparedLaunch> prepareLaunchTask(Logs logs, LaunchSetup setup, QString command, QString projectPath,
                                              LaunchEnvironment::Variables environment)
{
    const QString trimmed = command.trimmed();
    auto choose = [setup = std::move(setup), trimmed, projectPath, environment] {
        const QString chosen = chooseCommand(trimmed, projectPath);
        if (!chosen.isEmpty())
            checkCanStart(shellLaunch(setup, chosen, environment));
        return chosen;
    };
    auto chooseTask = AsyncWork::runOn(sharedPool(), std::move(choose));
    const QString chosen = co_await chooseTask;
    if (chosen.isEmpty())
        throw ActionError::missingLaunchCommand();

    std::optional<ServerLogSession> session;
    try {
        auto start = logs->startSession(projectPath);
        session = co_await start;
    } catch (...) {
    }
    if (!session)
        throw ActionError::logUnavailable();

    std::shared_ptr<FileDescriptor> file;
    try {
        const QString path = session->fileURL.toLocalFile();
        auto open = AsyncWork::runOn(sharedPool(), [path] { return openForWriting(path); });
        file = co_await open;
    } catch (...) {
    }
    if (!file) {
        auto discard = discardQuietly(logs, *session);
        co_await discard;
        throw ActionError::logUnavailable();
    }

    PreparedLaunch prepared{chosen, projectPath, *session, std::move(*file), std::move(environment)};
    co_return prepared;
}

QCoro::Task<LaunchOutcome> launchTask(Logs logs, std::chrono::milliseconds observation, LaunchSetup setup,
                                      std::shared_ptr<Sleeper> sleeper, PreparedLaunch prepared)
{
    const QString projectPath = prepared.projectPath;
    const int logFd = prepared.logFile.get();
    auto startWork = [setup = std::move(setup), command = prepared.command, environment = prepared.environment,
                      projectPath, logFd] {
        return startShell(setup, shellLaunch(setup, command, environment), projectPath, logFd);
    };
    auto startTask = AsyncWork::runOn(sharedPool(), std::move(startWork));
    const LaunchStart started = co_await startTask;
    // The child holds its own copies of the log; ours goes now, on every path.
    prepared.logFile.reset();
    const ServerLogSession session = prepared.session;
    if (!started.child)
        co_return LaunchOutcome::failed(Stage::Stopped, ActionError::launchFailed(-1, started.failure, session),
                                        session);

    auto watch = firedWithin(started.child->ended(), sleeper, observation);
    co_await watch;
    if (started.child->isRunning())
        co_return LaunchOutcome::launched(session);
    const int status = started.child->terminationStatus().value_or(-1);
    const bool reached = !started.reached || commandReached(*started.reached);
    if (status == 0 && reached)
        co_return LaunchOutcome::launched(session);
    // The writer has the last of the output until it ends; one the server's own children keep open is not waited
    // for beyond a moment.
    if (started.writer) {
        auto drain = firedWithin(started.writer->ended(), sleeper, ProcessActionService::writerDrainTimeout);
        co_await drain;
    }

    QString text;
    try {
        auto read = logs->snapshot(session);
        text = (co_await read).text;
    } catch (...) {
    }
    if (status == 0)
        co_return LaunchOutcome::failed(Stage::Launched, ActionError::commandNotRun(text, session), session);
    co_return LaunchOutcome::failed(Stage::Launched, ActionError::launchFailed(status, text, session), session);
}

// True once every process the watch holds has ended within `timeout`; when the time has run out, they are looked
// at once more.
QCoro::Task<bool> waitForExitTask(std::shared_ptr<ProcessExitWatch> watch, std::shared_ptr<Sleeper> sleeper,
                                  std::chrono::milliseconds timeout)
{
    auto wait = firedWithin(watch.get(), std::move(sleeper), timeout);
    if (co_await wait)
        co_return true;
    co_return watch->checkNow();
}

std::shared_ptr<ProcessExitWatch> watchProcesses(const QList<qint32>& ids, const QHash<qint32, quint64>& startTimes)
{
    QList<ProcessExitWatch::Target> targets;
    for (const qint32 id : ids) {
        const auto start = startTimes.constFind(id);
        targets.append({id, start != startTimes.cend() ? std::optional(*start) : std::nullopt});
    }
    return std::make_shared<ProcessExitWatch>(targets);
}

void signalAll(int signal, const LocalServer& server)
{
    const QList<qint32> ids = ProcessActionService::processIDsToSignal(server);
    // Nothing sent is no success: the row would wait for a change that never comes.
    if (ids.isEmpty())
        throw ActionError::noProcessToSignal();
    for (const qint32 id : ids) {
        const int error = sendToListed(id, server.processStartTimes, signal);
        if (error == 0 || error == ESRCH)
            continue;
        throw SystemError(error > 0 ? error : EPERM, u"kill"_s);
    }
}

// Sends the old server's processes their stop and waits for them to end; why they did not, or none when they did.
QCoro::Task<std::optional<LaunchFailure>> stopTask(std::shared_ptr<Sleeper> sleeper, LocalServer server)
{
    const QList<qint32> ids = ProcessActionService::processIDsToSignal(server);
    // Watched from before the stop, so an id the kernel hands on once its process has ended is never taken for it.
    const std::shared_ptr<ProcessExitWatch> watch = watchProcesses(ids, server.processStartTimes);
    QList<qint32> terminated;
    int signalError = 0;
    for (const qint32 id : ids) {
        const int error = sendToListed(id, server.processStartTimes, ProcessSignals::terminateSignal());
        if (error == 0)
            terminated.append(id);
        else if (error != ESRCH) {
            signalError = error > 0 ? error : EPERM;
            break;
        }
    }
    // A paused server only acts on SIGTERM once it runs again.
    for (const qint32 id : std::as_const(terminated))
        sendToListed(id, server.processStartTimes, ProcessSignals::continueSignal());
    if (signalError != 0)
        co_return SystemError(signalError, u"kill"_s);

    auto wait = waitForExitTask(watch, std::move(sleeper), ProcessActionService::restartExitTimeout);
    if (!co_await wait)
        co_return ActionError::restartProcessesStillRunning();
    co_return std::nullopt;
}

QCoro::Task<LaunchOutcome> restartTask(Logs logs, std::chrono::milliseconds observation, LaunchSetup setup,
                                       std::shared_ptr<Sleeper> sleeper, LocalServer server)
{
    if (!server.projectPath || server.projectPath->isEmpty())
        co_return LaunchOutcome::failed(Stage::None, ActionError::missingProjectPath());
    // No command is what the scan gives a server it could not read exactly: the project's own dev command would
    // replace the user's server with another one.
    if (server.rawCommandLine.isEmpty())
        co_return LaunchOutcome::failed(Stage::None, ActionError::commandNotReplayable());

    std::optional<PreparedLaunch> prepared;
    try {
        auto prepare =
            prepareLaunchTask(logs, setup, server.rawCommandLine, *server.projectPath, server.launchEnvironment);
        prepared = co_await prepare;
    } catch (const ActionError& refusal) {
        co_return LaunchOutcome::failed(Stage::None, refusal);
    }

    // Nothing is stopped before the new launch has its command and its log.
    auto stop = stopTask(sleeper, std::move(server));
    if (const std::optional<LaunchFailure> failure = co_await stop) {
        // Nothing was launched for the prepared session, so its log goes again.
        prepared->logFile.reset();
        auto discard = discardQuietly(logs, prepared->session);
        co_await discard;
        co_return LaunchOutcome::failed(Stage::Prepared, *failure);
    }

    auto start = launchTask(logs, observation, std::move(setup), std::move(sleeper), std::move(*prepared));
    co_return co_await start;
}

QCoro::Task<LaunchOutcome> startProjectTask(Logs logs, std::chrono::milliseconds observation, LaunchSetup setup,
                                            std::shared_ptr<Sleeper> sleeper, RememberedProject project)
{
    std::optional<PreparedLaunch> prepared;
    try {
        auto prepare = prepareLaunchTask(logs, setup, project.launchCommand, project.projectPath,
                                         std::move(project.launchEnvironment));
        prepared = co_await prepare;
    } catch (const ActionError& refusal) {
        co_return LaunchOutcome::failed(Stage::None, refusal);
    }
    auto start = launchTask(logs, observation, std::move(setup), std::move(sleeper), std::move(*prepared));
    co_return co_await start;
}

} // namespace

QString LaunchSetup::defaultLogWriter()
{
    static const QString found = [] {
        const QString folder = QCoreApplication::applicationDirPath();
        const QString beside = folder + u"/porthive-log-writer"_s;
        const QString installed = folder + u'/' + QStringLiteral(PORTHIVE_LOG_WRITER_FROM_PROGRAM);
        for (const QString& path : {beside, installed}) {
            if (::access(QFile::encodeName(path).constData(), X_OK) == 0)
                return path;
        }
        return QString();
    }();
    return found;
}

ProcessActionService::ProcessActionService(std::shared_ptr<ServerLogService> logService,
                                           std::shared_ptr<Workspace> workspace,
                                           std::chrono::milliseconds startupObservation, LaunchSetup setup,
                                           std::shared_ptr<Sleeper> sleeper)
    : m_logService(std::move(logService))
    , m_workspace(std::move(workspace))
    , m_startupObservation(startupObservation)
    , m_setup(std::move(setup))
    , m_sleeper(sleeper ? std::move(sleeper) : std::make_shared<PreciseSleeper>())
{}

QList<qint32> ProcessActionService::processIDsToSignal(const LocalServer& server)
{
    const QList<qint32> listed =
        server.managedProcessIDs.isEmpty() ? QList<qint32>{server.pid} : server.managedProcessIDs;
    const qint32 own = ProcessSignals::ownProcessId();
    QList<qint32> ids;
    QSet<qint32> seen;
    for (const qint32 id : listed) {
        if (id <= 1 || id == own || seen.contains(id))
            continue;
        seen.insert(id);
        ids.append(id);
    }
    return ids;
}

QList<qint32> ProcessActionService::targetProcessIDs(const LocalServer& server) const
{
    return processIDsToSignal(server);
}

bool ProcessActionService::revealProject(const LocalServer& server)
{
    if (!server.projectPath || server.projectPath->isEmpty())
        return false;
    return m_workspace->revealPath(*server.projectPath);
}

bool ProcessActionService::revealPath(const QString& path)
{
    return m_workspace->revealPath(path);
}

void ProcessActionService::sendSignal(int signal, const LocalServer& server)
{
    signalAll(signal, server);
}

void ProcessActionService::forceTerminate(const LocalServer& server)
{
    signalAll(ProcessSignals::killSignal(), server);
}

void ProcessActionService::pause(const LocalServer& server)
{
    signalAll(ProcessSignals::stopSignal(), server);
}

void ProcessActionService::resume(const LocalServer& server)
{
    signalAll(ProcessSignals::continueSignal(), server);
}

QCoro::Task<LaunchOutcome> ProcessActionService::restart(LocalServer server)
{
    return restartTask(m_logService, m_startupObservation, m_setup, m_sleeper, std::move(server));
}

QCoro::Task<LaunchOutcome> ProcessActionService::startProject(RememberedProject project)
{
    return startProjectTask(m_logService, m_startupObservation, m_setup, m_sleeper, std::move(project));
}

QCoro::Task<PreparedLaunch> ProcessActionService::prepareLaunch(const QString& command, const QString& projectPath,
                                                                LaunchEnvironment::Variables environment)
{
    return prepareLaunchTask(m_logService, m_setup, command, projectPath, std::move(environment));
}

QCoro::Task<bool> ProcessActionService::waitForProcessesToExit(QList<qint32> ids,
                                                               std::chrono::milliseconds timeout) const
{
    return waitForExitTask(watchProcesses(ids, {}), m_sleeper, timeout);
}
