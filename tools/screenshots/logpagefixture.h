#pragma once

#include "support/windowrig.h"

#include <QVariant>
#include <QtQml/qqml.h>

// The log page's world for the screenshots: a store over the real log service in a temporary folder and a
// window context over recording fakes.
class LogPageFixture : public WindowRig
{
    Q_OBJECT
    QML_ELEMENT
    // What a dev server writes in its first seconds, colours and all.
    Q_PROPERTY(QString sampleOutput READ sampleOutput CONSTANT)

public:
    using WindowRig::WindowRig;

    static QString sampleOutput();

    // A session whose file holds `fillerBytes` of older output followed by `output`, or no file at all when
    // `removed`; `port` below 0 means none.
    Q_INVOKABLE QVariant makeSelection(const QString& title, int port, const QString& output, int fillerBytes = 0,
                                       bool removed = false);
};
