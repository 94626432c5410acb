#include "telemetry/redaction.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

namespace Redaction {

namespace {

const QStringList secretWords{
    QStringLiteral("token"),         QStringLiteral("secret"), QStringLiteral("password"), QStringLiteral("passwd"),
    QStringLiteral("pwd"),           QStringLiteral("key"),    QStringLiteral("apikey"),   QStringLiteral("api_key"),
    QStringLiteral("authorization"), QStringLiteral("auth"),   QStringLiteral("cookie"),   QStringLiteral("session"),
    QStringLiteral("credential"),
};

QString trimKey(const QString& text)
{
    auto isTrim = [](QChar c) {
        return c == QLatin1Char('-') || c == QLatin1Char('_') || c == QLatin1Char(' ');
    };
    qsizetype start = 0;
    qsizetype end = text.size();
    while (start < end && isTrim(text.at(start)))
        ++start;
    while (end > start && isTrim(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

QString replaceAll(const QString& text, const QString& pattern, const QString& replacement,
                   QRegularExpression::PatternOptions options = {})
{
    const QRegularExpression re(pattern, options | QRegularExpression::UseUnicodePropertiesOption);
    if (!re.isValid())
        return text;
    QString result = text;
    // The replacement holds no back-references, so it is inserted literally.
    return result.replace(re, replacement);
}

QString withoutQuotes(const QString& word)
{
    qsizetype start = 0;
    qsizetype end = word.size();
    while (start < end && (word.at(start) == QLatin1Char('"') || word.at(start) == QLatin1Char('\'')))
        ++start;
    while (end > start && (word.at(end - 1) == QLatin1Char('"') || word.at(end - 1) == QLatin1Char('\'')))
        --end;
    return word.mid(start, end - start);
}

// The scheme words of an authorisation header: the credential follows them.
bool isAuthorizationScheme(const QString& lower)
{
    const QString bare = withoutQuotes(lower);
    return bare == QLatin1String("bearer") || bare == QLatin1String("basic") || bare == QLatin1String("token");
}

// "scheme://user:password@host/..." keeps the user and hides the password, for every URL in the word.
QString withoutUrlPasswords(QString word)
{
    for (qsizetype from = 0;;) {
        const qsizetype separator = word.indexOf(QLatin1String("://"), from);
        if (separator < 0)
            return word;
        const qsizetype authority = separator + 3;
        qsizetype end = authority;
        while (end < word.size() && word.at(end) != QLatin1Char('/') && word.at(end) != QLatin1Char('?') &&
               word.at(end) != QLatin1Char('#'))
            ++end;
        from = end;
        const qsizetype at = word.lastIndexOf(QLatin1Char('@'), end - 1);
        if (at < authority)
            continue;
        const qsizetype colon = word.indexOf(QLatin1Char(':'), authority);
        if (colon < 0 || colon >= at || colon + 1 == at)
            continue;
        word.replace(colon + 1, at - colon - 1, placeholder);
        from = colon + 1 + placeholder.size();
    }
}

// User folders: the macOS roots, Linux's /home, and the current user's own home folder wherever it is.
QString userPathPattern()
{
    QString pattern = QStringLiteral("(?<![A-Za-z0-9])(?:/(?:Users|home|private|var|tmp|Volumes)/[^\\s]+");
    const QString home = QDir::cleanPath(QDir::homePath());
    if (home.size() > 1 && home.startsWith(QLatin1Char('/')))
        pattern += QLatin1Char('|') + QRegularExpression::escape(home) + QStringLiteral("(?=/|\\s|$)[^\\s]*");
    pattern += QLatin1Char(')');
    return pattern;
}

} // namespace

bool namesSecret(const QString& key)
{
    const QString lower = key.toLower();
    for (const QString& word : secretWords) {
        if (lower.contains(word))
            return true;
    }
    return false;
}

QString redactSecretValue(const QString& word, const QList<QChar>& separators)
{
    for (qsizetype i = 0; i < word.size(); ++i) {
        if (separators.contains(word.at(i)))
            return word.left(i + 1) + placeholder;
    }
    return placeholder;
}

QString redactCommandLine(const QString& text)
{
    QStringList words = text.split(QLatin1Char(' '));
    bool redactNext = false;
    for (QString& word : words) {
        const QString lower = word.toLower();
        if (redactNext) {
            // "Authorization: Bearer <token>": the credential after the scheme word goes too.
            redactNext = isAuthorizationScheme(lower);
            word = placeholder;
        } else if (lower.contains(QLatin1String("authorization:")) || lower.contains(QLatin1String("x-api-key:"))) {
            word = redactSecretValue(word, {QLatin1Char(':')});
            redactNext = true;
        } else if (lower.contains(QLatin1Char('=')) &&
                   namesSecret(trimKey(lower.left(lower.indexOf(QLatin1Char('=')))))) {
            word = redactSecretValue(word, {QLatin1Char('=')});
        } else if (namesSecret(trimKey(lower)) || withoutQuotes(lower) == QLatin1String("bearer")) {
            redactNext = true;
            word = withoutUrlPasswords(word);
        } else {
            word = withoutUrlPasswords(word);
        }
    }
    return words.join(QLatin1Char(' '));
}

QString redactTelemetryText(const QString& text)
{
    QString result = replaceAll(text, QStringLiteral("\\bBearer\\s+\\S+"), QStringLiteral("Bearer <redacted>"),
                                QRegularExpression::CaseInsensitiveOption);
    result = redactCommandLine(result);
    result = replaceAll(result, QStringLiteral("\\b(?:https?|file)://[^\\s]+"), QStringLiteral("<url>"),
                        QRegularExpression::CaseInsensitiveOption);
    // A bracketed IPv6 loopback has no word boundary before its "[", so it is matched on its own.
    result = replaceAll(result,
                        QStringLiteral("(?:\\b(?:localhost|127\\.0\\.0\\.1|0\\.0\\.0\\.0)|\\[::1\\]|(?<![\\w:\\]])::1)"
                                       ":\\d+\\b"),
                        QStringLiteral("<local-url>"));
    result = replaceAll(result, userPathPattern(), QStringLiteral("<path>"));
    return result;
}

QHash<QString, QString> redactTelemetryProperties(const QHash<QString, QString>& properties)
{
    QHash<QString, QString> result;
    result.reserve(properties.size());
    for (auto it = properties.cbegin(); it != properties.cend(); ++it)
        result.insert(it.key(), redactTelemetryText(it.value()));
    return result;
}

} // namespace Redaction
