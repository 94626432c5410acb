#include "base/showntext/redaction.h"

#include <QRegularExpression>
#include <QStringList>

namespace Redaction {

namespace {

const QStringList secretWords{
    QStringLiteral("token"),      QStringLiteral("secret"),   QStringLiteral("password"),      QStringLiteral("passwd"),
    QStringLiteral("passphrase"), QStringLiteral("passcode"), QStringLiteral("pwd"),           QStringLiteral("key"),
    QStringLiteral("apikey"),     QStringLiteral("api_key"),  QStringLiteral("authorization"), QStringLiteral("auth"),
    QStringLiteral("cookie"),     QStringLiteral("session"),  QStringLiteral("credential"),
};

// Everyday words that end in "pass" and name no password.
const QStringList passingWords{
    QStringLiteral("bypass"),  QStringLiteral("compass"),  QStringLiteral("encompass"), QStringLiteral("overpass"),
    QStringLiteral("surpass"), QStringLiteral("trespass"), QStringLiteral("underpass"),
};

// The last word of a name, lower case: words part at anything but letters and digits, and where a lower-case letter
// meets an upper-case one ("dbPass").
QString lastWord(QStringView name)
{
    qsizetype end = name.size();
    while (end > 0 && !name.at(end - 1).isLetterOrNumber())
        --end;
    qsizetype start = end;
    while (start > 0 && name.at(start - 1).isLetterOrNumber() &&
           !(start < end && name.at(start - 1).isLower() && name.at(start).isUpper()))
        --start;
    return name.sliced(start, end - start).toString().toLower();
}

// "pass" or "pw" as a name's last word, or a word ending in "pass" (DB_PASS, SSHPASS, smtpPw), is a password; a word
// that only begins with it (PASSENGER_ENV, PASS_THROUGH) or an everyday word (CACHE_BYPASS) is not.
bool endsInPasswordWord(QStringView name)
{
    const QString word = lastWord(name);
    if (word == QLatin1String("pw"))
        return true;
    return word.endsWith(QLatin1String("pass")) && !passingWords.contains(word);
}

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

// "…?user=app&password=x" keeps the parameter and hides its value where its name names a secret, for every URL in
// the word.
QString withoutSecretQueryValues(const QString& word)
{
    const qsizetype url = word.indexOf(QLatin1String("://"));
    if (url < 0)
        return word;
    static thread_local const QRegularExpression parameter(QStringLiteral("[?&;]([^=&;#?]+)=([^&;#]+)"));
    QString result;
    qsizetype kept = 0;
    for (auto matches = parameter.globalMatch(word, url); matches.hasNext();) {
        const QRegularExpressionMatch match = matches.next();
        if (!namesSecret(match.captured(1)))
            continue;
        result += QStringView(word).sliced(kept, match.capturedStart(2) - kept);
        result += placeholder;
        kept = match.capturedEnd(2);
    }
    if (kept == 0)
        return word;
    return result + QStringView(word).sliced(kept);
}

// Keys in the forms services issue them, known by their prefixes: a payment provider's secret, restricted and
// publishable keys, code hosts' and a registry's tokens, chat bot tokens, cloud access key ids and API keys, an AI
// service's keys, and signed web tokens.
bool holdsIssuedKey(const QString& word)
{
    static thread_local const QRegularExpression issued(QStringLiteral(
        "(?<![A-Za-z0-9])(?:(?:sk|rk|pk)_(?:live|test)_[A-Za-z0-9]{8,}|gh[pousr]_[A-Za-z0-9]{20,}"
        "|github_pat_[A-Za-z0-9_]{20,}|glpat-[A-Za-z0-9_-]{20,}|npm_[A-Za-z0-9]{36}|xox[abposr]-[A-Za-z0-9-]{10,}"
        "|AKIA[0-9A-Z]{16}|AIza[0-9A-Za-z_-]{35}|sk-[A-Za-z0-9_-]{20,}|eyJ[A-Za-z0-9_-]{8,}\\.[A-Za-z0-9_-]{8,}\\.)"));
    return issued.match(word).hasMatch();
}

// A word that is no key=value under a secret name may still carry a secret in a form of its own.
QString withoutSecretForms(const QString& word)
{
    if (holdsIssuedKey(word))
        return redactSecretValue(word, {QLatin1Char('=')});
    return withoutSecretQueryValues(withoutUrlPasswords(word));
}

} // namespace

bool namesSecret(const QString& key)
{
    // The shell's working folders.
    if (key == QLatin1String("PWD") || key == QLatin1String("OLDPWD"))
        return false;
    if (endsInPasswordWord(key))
        return true;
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
        } else if (word.contains(QLatin1Char('=')) && namesSecret(trimKey(word.left(word.indexOf(QLatin1Char('=')))))) {
            // The name as written: its case tells its words apart.
            word = redactSecretValue(word, {QLatin1Char('=')});
        } else if (namesSecret(trimKey(word)) || withoutQuotes(lower) == QLatin1String("bearer")) {
            redactNext = true;
            word = withoutSecretForms(word);
        } else {
            word = withoutSecretForms(word);
        }
    }
    return words.join(QLatin1Char(' '));
}

bool looksSecret(const QString& value)
{
    if (value.contains(QLatin1String("-----BEGIN")))
        return true;
    static thread_local const QRegularExpression bearer(QStringLiteral("\\bBearer\\s+\\S"),
                                                        QRegularExpression::CaseInsensitiveOption);
    if (bearer.match(value).hasMatch())
        return true;
    QString words = value;
    for (QChar& c : words) {
        if (c.isSpace())
            c = QLatin1Char(' ');
    }
    return redactCommandLine(words) != words;
}

} // namespace Redaction
