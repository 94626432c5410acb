#include "support/windowrig.h"

WindowRig::WindowRig(QObject* parent)
    : QObject(parent)
    , m_rig(std::make_unique<StoreRig>(m_logs.path()))
{
    m_rig->clock.set(QDateTime::currentDateTimeUtc());
    m_rig->makeStore();
    m_context = std::make_unique<WindowContext>(m_rig->analytics, *m_rig->workspace, m_clipboard);
}

WindowRig::~WindowRig() = default;
