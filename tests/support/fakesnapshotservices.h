#pragma once

#include "discovery/commandrunner.h"
#include "discovery/serverprobeservice.h"
#include "discovery/snapshotservice.h"

#include <QHash>

// A snapshot service and a probe that answer with fixed rows (or a fixed error) and count their calls, for the
// tests of what is built on them.

class FakeSnapshotService : public SnapshotService
{
public:
    FakeSnapshotService()
        : SnapshotService(nullptr, SnapshotSource::SystemTools)
    {}

    QList<ProcessRow> processes;
    QList<ListenerRow> listeners;
    QList<ConnectionRow> connections;
    WorkingDirectories folders;
    std::optional<CommandRunnerError> error;
    int listingCalls = 0;
    QList<QList<qint32>> workingDirectoryRequests;

    QCoro::Task<Listing> listing() override
    {
        ++listingCalls;
        return answer(Listing{processes, {listeners, connections}}, error);
    }
    QCoro::Task<WorkingDirectories> workingDirectories(const QList<qint32>& pids) override
    {
        workingDirectoryRequests.append(pids);
        return answerFolders(folders);
    }

private:
    static QCoro::Task<Listing> answer(Listing listing, std::optional<CommandRunnerError> error)
    {
        if (error)
            throw *error;
        co_return listing;
    }
    static QCoro::Task<WorkingDirectories> answerFolders(WorkingDirectories folders) { co_return folders; }
};

// Answers each URL from a table (both fields absent for URLs not in it) and records the URLs asked for.
class FakeServerProbeService : public ServerProbeService
{
public:
    FakeServerProbeService()
        : ServerProbeService(standardTimeout, standardByteLimit)
    {}

    QHash<QUrl, ProbeResult> results;
    mutable QList<QUrl> probedUrls;

    QCoro::Task<ProbeResult> probe(const QUrl& url) const override
    {
        probedUrls.append(url);
        return answer(results.value(url));
    }

private:
    static QCoro::Task<ProbeResult> answer(ProbeResult result) { co_return result; }
};
