#pragma once

#include "ui/updatechecking.h"

#include <functional>
#include <memory>

class SoftwareUpdater;
class Workspace;

// Connects the footer's "Check for Updates" button to the updater, which is made on the first check only, so
// that start-up never touches it. Mirrors the updater's flag that tells whether a check may start.
class SoftwareUpdateController final : public UpdateChecking
{
    Q_OBJECT

public:
    using UpdaterFactory = std::function<std::unique_ptr<SoftwareUpdater>()>;

    explicit SoftwareUpdateController(UpdaterFactory makeUpdater, QObject* parent = nullptr);
    ~SoftwareUpdateController() override;

    // The appcast updater of this build, showing its outcome in a window of its own.
    static UpdaterFactory standardUpdater(Workspace& workspace);

    bool canCheckForUpdates() const override { return m_canCheckForUpdates; }
    bool hasUpdater() const { return m_updater != nullptr; }

    // Makes and starts the updater on the first call; the same one afterwards.
    SoftwareUpdater& startUpdaterIfNeeded();
    // Starts the updater if needed, then checks.
    void checkForUpdates() override;

private:
    void setCanCheckForUpdates(bool canCheck);

    UpdaterFactory m_makeUpdater;
    bool m_canCheckForUpdates = true;
    std::unique_ptr<SoftwareUpdater> m_updater;
};
