#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// An error-reporting DSN: scheme://public_key[:secret]@host[:port][/path]/project_id
struct SentryDsn
{
    QString scheme;
    QString publicKey;
    QString secretKey;
    QString host;
    int port = -1;
    QString pathPrefix;
    QString projectID;

    friend bool operator==(const SentryDsn&, const SentryDsn&) = default;

    // Nothing unless the scheme is http or https and the key, host and project id are all present.
    static std::optional<SentryDsn> parse(const QString& text);

    // scheme://host[:port][/path]/api/<project>/envelope/
    QUrl envelopeUrl() const;
    // The value of the "X-Sentry-Auth" header.
    QString authHeader(const QString& clientName) const;
    QString toString() const;
};
