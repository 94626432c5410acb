#pragma once

#include <QHash>
#include <QString>

// Free text that leaves the process (usage events, error reports) as it is sent: secrets redacted as
// redactCommandLine does, a bearer credential anywhere included, and URLs, loopback addresses with a port and user
// paths (the macOS and Linux user folders, the current home folder wherever it is) as placeholders. Pure and
// thread-safe.
QString redactTelemetryText(const QString& text);
QHash<QString, QString> redactTelemetryProperties(const QHash<QString, QString>& properties);
