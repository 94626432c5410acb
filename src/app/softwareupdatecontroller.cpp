/*
 * Creates the software updater lazily through a factory and mirrors its ability to check for
 * updates. Nothing is built until the first check; from then on the same updater is reused, and
 * its changes are forwarded through setCanCheckForUpdates, which emits only when the value really
 * changes.
 */
#include "app/softwareupdatecontroller.h"

#include "platform/updates/appcastupdater.h"
#include "platform/updates/bundleinfo.h"
#include "platform/updates/softwareupdater.h"

SoftwareUpdateController::SoftwareUpdateController(UpdaterFactory makeUpdater, QObject* parent)
    : UpdateChecking(parent)
    , m_makeUpdater(std::move(makeUpdater))
{}

SoftwareUpdateController::~SoftwareUpdateController() = default;

SoftwareUpdateController::UpdaterFactory SoftwareUpdateController::standardUpdater(Workspace& workspace)
{
    // The workspace is captured by reference, so it must outlive this factory and every updater it
    // makes.
    return [&workspace]() -> std::unique_ptr<SoftwareUpdater> {
        return std::make_unique<AppcastUpdater>(AppcastUpdaterConfiguration::fromBundle(BundleInfo::main()),
                                                std::make_unique<UpdateResultWindow>(workspace));
    };
}

SoftwareUpdater& SoftwareUpdateController::startUpdaterIfNeeded()
{
    if (m_updater)
        return *m_updater;
    m_updater = m_makeUpdater();
    // Started before its state is read, so the first value copied is that of the started updater.
    m_updater->startUpdater();
    setCanCheckForUpdates(m_updater->canCheckForUpdates());
    // The connection ends with this object, which owns the updater.
    connect(m_updater.get(), &SoftwareUpdater::canCheckForUpdatesChanged, this,
            &SoftwareUpdateController::setCanCheckForUpdates);
    return *m_updater;
}

void SoftwareUpdateController::checkForUpdates()
{
    // The first check also creates and starts the updater.
    startUpdaterIfNeeded().checkForUpdates();
}

void SoftwareUpdateController::setCanCheckForUpdates(bool canCheck)
{
    if (canCheck == m_canCheckForUpdates)
        return;
    m_canCheckForUpdates = canCheck;
    Q_EMIT canCheckForUpdatesChanged();
}
