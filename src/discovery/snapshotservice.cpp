/*
 * Gives the detection scan its listings through one of three paths, fixed at construction by the
 * source. SocketDiagnostics asks the kernel scan on the service's pool. ProcFileSystem reads
 * processes and sockets on the pool side by side. The remaining source runs ps and lsof through
 * the runner together and parses their text on the pool. Working folders are deduplicated first,
 * then read from /proc or through "lsof -d cwd", with every failure turned into an empty map.
 * After each wait on the runner a QPointer checks that the service still exists before its pool is
 * used again.
 */
#include "discovery/snapshotservice.h"

#include "base/asyncwork.h"
#include "discovery/commandrunner.h"
#include "discovery/launchchain.h"
#include "discovery/toolsnapshot.h"
#include "platform/listings/procfilesystem.h"
#include "platform/listings/serversocketscan.h"
#include "platform/listings/systemtools.h"

#include <QPointer>

#include <algorithm>
#include <exception>

namespace {

// Only SocketDiagnostics gets a scan, so m_scan is null for the other sources, as socketScan()
// reports.
std::unique_ptr<ServerSocketScan> socketScanFor(SnapshotSource source)
{
    if (source != SnapshotSource::SocketDiagnostics)
        return nullptr;
    // It lists the established connections only on the ports of listeners whose chain can be a server.
    return std::make_unique<ServerSocketScan>(ServerSocketScan::Options{}, &LaunchChain::isServerChain);
}

// Either the lsof text or an empty string for the one harmless failure; any other
// CommandRunnerError, and any other exception, reaches the caller.
QCoro::Task<QString> socketListOutput(const CommandRunner* runner)
{
    try {
        // The task starts on creation, so lsof is already running when runTools goes on to await
        // ps.
        auto run = runner->run(SystemTools::socketListTool(), ToolSnapshot::socketListArguments(),
                               SnapshotService::listingTimeout);
        co_return (co_await run).standardOutput;
    } catch (const CommandRunnerError& error) {
        // lsof exits 1 without a word when no TCP socket is open at all: that is an empty listing.
        const bool nothingOpen = error.kind() == CommandRunnerError::Kind::Failed && error.exitStatus() == 1 &&
                                 error.standardOutput().isEmpty() && error.standardError().isEmpty();
        if (!nothingOpen)
            throw;
    }
    // Reached only through the swallowed "nothing open" case.
    co_return QString();
}

} // namespace

SnapshotService::SnapshotService(CommandRunner* runner, SnapshotSource source, QObject* parent)
    : QObject(parent)
    , m_runner(runner)
    , m_source(source)
    , m_scan(socketScanFor(source))
{
    // Both halves of a whole listing at once.
    m_pool.setMaxThreadCount(2);
}

// Defined here, where ServerSocketScan is complete, because the unique_ptr's deleter needs the
// full type.
SnapshotService::~SnapshotService() = default;

QCoro::Task<Listing> SnapshotService::listing()
{
    return takeListing();
}

// lookUpWorkingDirectories takes the list by value, so the coroutine frame holds its own copy and
// the caller's list may go before the lookup ends.
QCoro::Task<WorkingDirectories> SnapshotService::workingDirectories(const QList<qint32>& pids)
{
    return lookUpWorkingDirectories(pids);
}

WorkingDirectories SnapshotService::keepExistingFolders(WorkingDirectories folders)
{
    // isExistingFolder decides each entry; the map comes back with the failing ones erased.
    folders.removeIf([](const std::pair<const qint32&, QString&>& entry) { return !isExistingFolder(entry.second); });
    return folders;
}

QCoro::Task<Listing> SnapshotService::takeListing()
{
    if (m_source == SnapshotSource::SocketDiagnostics) {
        // The raw pointer stays valid while the job runs, because m_pool is destroyed, waiting for
        // its jobs, before m_scan.
        auto list = AsyncWork::runOn(&m_pool, [scan = m_scan.get()] { return scan->list(); });
        co_return co_await list;
    }
    if (m_source == SnapshotSource::ProcFileSystem) {
        // Both reads are queued before either is awaited, so they run on the pool's two threads at
        // the same time.
        auto processes = AsyncWork::runOn(&m_pool, &ProcFileSystem::processes);
        auto sockets = AsyncWork::runOn(&m_pool, &ProcFileSystem::sockets);
        Listing listing;
        listing.processes = co_await processes;
        listing.sockets = co_await sockets;
        co_return listing;
    }
    auto tools = runTools();
    co_return co_await tools;
}

QCoro::Task<Listing> SnapshotService::runTools()
{
    Q_ASSERT(m_runner);
    // The runner's tasks can outlive the service; `self` turns null if it is destroyed while this
    // coroutine is suspended.
    QPointer<SnapshotService> self(this);
    QCoro::Task<CommandOutput> ps =
        m_runner->run(SystemTools::processListTool(), ToolSnapshot::processListArguments(), listingTimeout);
    // Both commands start here, before any await, so ps and lsof run side by side.
    QCoro::Task<QString> lsof = socketListOutput(m_runner);
    QString processText;
    std::exception_ptr processFailure;
    try {
        processText = (co_await ps).standardOutput;
    } catch (...) {
        processFailure = std::current_exception();
    }
    // Awaiting lsof before rethrowing keeps it from still running behind a failed listing, and it
    // means that when both fail, ps's error is the one thrown.
    if (processFailure) {
        // Leave nothing running behind a failed listing: the socket listing ends first, whatever its outcome.
        try {
            const QString ignored = co_await lsof;
            Q_UNUSED(ignored);
        } catch (...) {
        }
        std::rethrow_exception(processFailure);
    }
    // With ps successful, an lsof error is thrown from here to the caller.
    QString socketText = co_await lsof;
    // A destroyed service has no pool left to parse on.
    if (!self)
        co_return {};
    // The texts are moved into the job, so parsing runs on a pool thread with its own copies.
    auto parse = AsyncWork::runOn(&m_pool, [processes = std::move(processText), sockets = std::move(socketText)] {
        return Listing{ToolSnapshot::parsePsOutput(processes),
                       ToolSnapshot::socketRows(ToolSnapshot::parseLsofOutput(sockets))};
    });
    co_return co_await parse;
}

QCoro::Task<WorkingDirectories> SnapshotService::lookUpWorkingDirectories(QList<qint32> pids)
{
    std::sort(pids.begin(), pids.end());
    // Sorting then dropping neighbouring duplicates: [42, 7, 42] becomes [7, 42], and lsof is
    // asked for each process once.
    pids.erase(std::unique(pids.begin(), pids.end()), pids.end());
    if (pids.isEmpty())
        co_return {};

    // Both ProcFileSystem and SocketDiagnostics read working folders from /proc.
    if (m_source != SnapshotSource::SystemTools) {
        auto read =
            AsyncWork::runOn(&m_pool, [pids] { return keepExistingFolders(ProcFileSystem::workingDirectories(pids)); });
        co_return co_await read;
    }

    Q_ASSERT(m_runner);
    QPointer<SnapshotService> self(this);
    QString output;
    try {
        auto run = m_runner->run(SystemTools::socketListTool(), ToolSnapshot::workingDirectoryArguments(pids),
                                 workingDirectoryTimeout);
        output = (co_await run).standardOutput;
    } catch (const CommandRunnerError& error) {
        // lsof exits 1 when one of the processes has gone in the meantime, yet lists the others.
        if (error.kind() == CommandRunnerError::Kind::Failed && error.exitStatus() == 1)
            output = error.standardOutput();
    } catch (const std::exception&) {
    }
    if (!self || output.isEmpty())
        co_return {};
    auto parse = AsyncWork::runOn(
        &m_pool, [output] { return keepExistingFolders(ToolSnapshot::parseWorkingDirectoryOutput(output)); });
    co_return co_await parse;
}
