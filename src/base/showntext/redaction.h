#pragma once

#include <QList>
#include <QString>

// Pure, thread-safe scrubbing of secrets from command lines and values, for what is shown and for what leaves the
// process alike.
namespace Redaction {

inline const QString placeholder = QStringLiteral("<redacted>");

// Keeps `word` up to and including the first separator and appends the placeholder; the placeholder
// alone when no separator occurs.
QString redactSecretValue(const QString& word, const QList<QChar>& separators);
QString redactCommandLine(const QString& text);

// Whether a key names a secret: it contains one of the secret words (token, password, passphrase, pwd, key...;
// case-insensitive), or its last word is a password's short name (DB_PASS, MY_PASS, SSHPASS, ADMIN_PW). The shell's
// working folders, PWD and OLDPWD as the shell writes them, are no secret; nor are names where "pass" only begins a
// word (PASSENGER_APP_ENV, PASS_THROUGH) or ends an everyday one (CACHE_BYPASS).
bool namesSecret(const QString& key);

// Whether a value, shown on its own, would give a secret away: a bearer credential, a private key block, a key in
// the form a known service issues (sk_live_…), or anything redactCommandLine hides in it (a URL's password or
// secret query parameters, NAME=value under a secret name, a header). Line breaks and tabs count as spaces.
bool looksSecret(const QString& value);

} // namespace Redaction

using Redaction::redactCommandLine;
using Redaction::redactSecretValue;
