#pragma once

#include "control/serverstore.h"
#include "support/recordingclipboard.h"
#include "support/storerig.h"
#include "windowcontext.h"

#include <QObject>
#include <QTemporaryDir>

#include <memory>

// What the window's rigs start from: a store over recording fakes, its logs in a temporary folder and its clock at
// the time the rig was made, and a window context over the same fakes. Scenes and Qt Quick tests hand `store` and
// `context` to the views.
class WindowRig : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ServerStore* store READ store CONSTANT)
    Q_PROPERTY(WindowContext* context READ context CONSTANT)

public:
    explicit WindowRig(QObject* parent = nullptr);
    ~WindowRig() override;

    ServerStore* store() const { return m_rig->store.get(); }
    WindowContext* context() const { return m_context.get(); }

protected:
    QTemporaryDir m_logs;
    std::unique_ptr<StoreRig> m_rig;
    RecordingClipboard m_clipboard;
    std::unique_ptr<WindowContext> m_context;
};
