/*
 * Checks the telemetry redactor against fixed input and output pairs. redactTelemetryText replaces
 * secrets, http, https and file URLs, local host:port addresses and user-owned paths with
 * placeholders, and redactTelemetryProperties applies the same text rules to each value of a map.
 * The home-folder test sets HOME, calls the redactor and then sets HOME back, so the redactor must
 * read HOME at each call.
 */
#include "support/testhome.h"
#include "telemetry/telemetryredaction.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestTelemetryRedaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void telemetryText_data();
    void telemetryText();
    void currentHomeFolderIsAUserPath();
    void properties();
};

void TestTelemetryRedaction::telemetryText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"npm run dev"_s << u"npm run dev"_s;
    // After the header name every following word becomes a placeholder, including "Bearer" itself.
    QTest::newRow("bearer then header") << u"Authorization: Bearer abc.def"_s
                                        << u"Authorization:<redacted> <redacted> <redacted>"_s;
    // Here the keyword is rewritten as "Bearer", the run of spaces collapses to one, and only the
    // next word is redacted.
    QTest::newRow("bearer alone") << u"sent bearer   xyz done"_s << u"sent Bearer <redacted> done"_s;
    // Unlike the http, https and file rows, this URL is not replaced by <url>; only the password
    // between ':' and '@' goes.
    QTest::newRow("url password") << u"cannot reach postgres://admin:pgpass@db/app"_s
                                  << u"cannot reach postgres://admin:<redacted>@db/app"_s;
    QTest::newRow("url") << u"open http://127.0.0.1:3000/app failed"_s << u"open <url> failed"_s;
    QTest::newRow("url any case") << u"HTTPS://x"_s << u"<url>"_s;
    QTest::newRow("file url") << u"file:///Users/me/a.txt"_s << u"<url>"_s;
    QTest::newRow("localhost") << u"listening on localhost:5173"_s << u"listening on <local-url>"_s;
    // The sentence's full stop after the port stays outside the placeholder.
    QTest::newRow("loopback v4") << u"at 127.0.0.1:80."_s << u"at <local-url>."_s;
    QTest::newRow("wildcard") << u"bound 0.0.0.0:8080"_s << u"bound <local-url>"_s;
    QTest::newRow("bracketed v6 loopback") << u"listening on [::1]:5173"_s << u"listening on <local-url>"_s;
    QTest::newRow("bare v6 loopback") << u"listening on ::1:5173"_s << u"listening on <local-url>"_s;
    // "localhost" is matched only in lower case and, as the next row shows, only when a port
    // follows.
    QTest::newRow("upper-case localhost kept") << u"LOCALHOST:3000"_s << u"LOCALHOST:3000"_s;
    QTest::newRow("no port kept") << u"localhost is down"_s << u"localhost is down"_s;
    QTest::newRow("mac user path") << u"cannot read /Users/name/app/package.json"_s << u"cannot read <path>"_s;
    QTest::newRow("linux user path") << u"cannot read /home/name/app/package.json now"_s << u"cannot read <path> now"_s;
    QTest::newRow("tmp path") << u"wrote /tmp/x.log"_s << u"wrote <path>"_s;
    // A user path must start at a word boundary; preceded by a letter it is kept.
    QTest::newRow("letter before slash") << u"a/Users/x"_s << u"a/Users/x"_s;
    // System folders such as /usr are not treated as user paths.
    QTest::newRow("system path kept") << u"/usr/bin/node crashed"_s << u"/usr/bin/node crashed"_s;
    // Both rules apply in one string, and the token value ends at the space.
    QTest::newRow("secret then path") << u"--token=abc /Users/me/x"_s << u"--token=<redacted> <path>"_s;
}

void TestTelemetryRedaction::telemetryText()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(redactTelemetryText(input), expected);
}

void TestTelemetryRedaction::currentHomeFolderIsAUserPath()
{
    // Under ctest HOME is a temporary folder; point it somewhere no fixed rule covers.
    const QByteArray saved = qgetenv("HOME");
    // This folder lies outside /Users, /home and /tmp, so any redaction below can only come from
    // HOME.
    qputenv("HOME", "/srv/people/ada");
    QCOMPARE(redactTelemetryText(u"open /srv/people/ada/site/index.js failed"_s), u"open <path> failed"_s);
    QCOMPARE(redactTelemetryText(u"cd /srv/people/ada"_s), u"cd <path>"_s);
    // The home prefix must end at a path separator: "adam" shares the letters of "ada" but is
    // kept.
    QCOMPARE(redactTelemetryText(u"cd /srv/people/adam/x"_s), u"cd /srv/people/adam/x"_s);
    qputenv("HOME", saved);
}

void TestTelemetryRedaction::properties()
{
    QCOMPARE(redactTelemetryProperties({}), (QHash<QString, QString>{}));
    // Only values are redacted: a key named "token" with a plain value passes through unchanged.
    const QHash<QString, QString> input{{u"token"_s, u"plain"_s}, {u"message"_s, u"see /Users/me/x"_s}};
    const QHash<QString, QString> expected{{u"token"_s, u"plain"_s}, {u"message"_s, u"see <path>"_s}};
    QCOMPARE(redactTelemetryProperties(input), expected);
}

PORTHIVE_TEST_MAIN(TestTelemetryRedaction)
#include "tst_telemetryredaction.moc"
