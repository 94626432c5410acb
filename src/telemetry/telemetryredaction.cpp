#include "telemetry/telemetryredaction.h"

#include "base/showntext/redaction.h"

#include <QDir>
#include <QRegularExpression>

namespace {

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

QString redactTelemetryText(const QString& text)
{
    QString result =
        replaceAll(text, QStringLiteral("\\bBearer\\s+\\S+"), QStringLiteral("Bearer ") + Redaction::placeholder,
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
