#pragma once

#include "base/snapshotrows.h"
#include "platform/listings/snapshotplatform.h"

#include <QCoroTask>
#include <QObject>
#include <QThreadPool>

#include <chrono>
#include <memory>

class CommandRunner;
class ServerSocketScan;

// Listings of the machine for the detection scan, typed: its processes, its listeners and the ends of its
// established connections; and the working folders of chosen processes. With SnapshotSource::SocketDiagnostics a
// listing is the kernel's (ServerSocketScan), which keeps what it can from one listing to the next; with the others
// it is read whole, from /proc or from ps and lsof through the shared command runner. Reading and parsing run on
// the service's own threads.
class SnapshotService : public QObject
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds listingTimeout{3000};
    static constexpr std::chrono::milliseconds workingDirectoryTimeout{1000};

    // `runner` is used only with SnapshotSource::SystemTools and must outlive the service.
    explicit SnapshotService(CommandRunner* runner, SnapshotSource source = SnapshotPlatform::defaultSource(),
                             QObject* parent = nullptr);
    ~SnapshotService() override;

    SnapshotSource source() const { return m_source; }
    // The kernel's listing with SnapshotSource::SocketDiagnostics, null with the other sources.
    const ServerSocketScan* socketScan() const { return m_scan.get(); }

    // Throws CommandRunnerError when ps or lsof fails: ps's error where both do, once lsof has ended too.
    virtual QCoro::Task<Listing> listing();
    // Never fails: any failure gives no folders. Runs nothing for an empty list.
    virtual QCoro::Task<WorkingDirectories> workingDirectories(const QList<qint32>& pids);

    // Drops folders that are gone: " (deleted)" ones, lsof's "(readlink: ...)" notes and paths that are no
    // folder (any more). Touches the file system.
    static WorkingDirectories keepExistingFolders(WorkingDirectories folders);

private:
    QCoro::Task<Listing> takeListing();
    QCoro::Task<Listing> runTools();
    QCoro::Task<WorkingDirectories> lookUpWorkingDirectories(QList<qint32> pids);

    CommandRunner* m_runner;
    SnapshotSource m_source;
    const std::unique_ptr<ServerSocketScan> m_scan;
    // Last, so that its destructor waits for work still running before the scan goes.
    QThreadPool m_pool;
};
