#include "base/showntext/redaction.h"
#include "support/testhome.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestRedaction : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void secretValue_data();
    void secretValue();
    void commandLine_data();
    void commandLine();
    void looksSecret_data();
    void looksSecret();
    void namesSecret_data();
    void namesSecret();
};

void TestRedaction::secretValue_data()
{
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("expected");
    QTest::newRow("keeps key and separator") << u"API_KEY=abc"_s << u"="_s << u"API_KEY=<redacted>"_s;
    QTest::newRow("first separator wins") << u"a=b=c"_s << u"="_s << u"a=<redacted>"_s;
    QTest::newRow("no separator") << u"abc"_s << u"="_s << u"<redacted>"_s;
    QTest::newRow("empty word") << QString() << u":"_s << u"<redacted>"_s;
}

void TestRedaction::secretValue()
{
    QFETCH(QString, word);
    QFETCH(QString, separator);
    QFETCH(QString, expected);
    QCOMPARE(redactSecretValue(word, {separator.at(0)}), expected);
}

void TestRedaction::commandLine_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain") << u"npm run dev"_s << u"npm run dev"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("spaces survive") << u"  npm  run dev "_s << u"  npm  run dev "_s;
    QTest::newRow("token flag value") << u"node --token=abc123"_s << u"node --token=<redacted>"_s;
    QTest::newRow("key keeps case") << u"API_KEY=xyz node a.js"_s << u"API_KEY=<redacted> node a.js"_s;
    QTest::newRow("port unchanged") << u"vite --port=3000"_s << u"vite --port=3000"_s;
    QTest::newRow("containment, monkey") << u"x --monkey=1"_s << u"x --monkey=<redacted>"_s;
    QTest::newRow("containment, author") << u"x --author=me"_s << u"x --author=<redacted>"_s;
    QTest::newRow("flag hides next word")
        << u"app --password hunter2 --port 1"_s << u"app --password <redacted> --port 1"_s;
    QTest::newRow("empty word takes redaction")
        << u"app --password  hunter2"_s << u"app --password <redacted> hunter2"_s;
    QTest::newRow("flag at end") << u"app --secret"_s << u"app --secret"_s;
    QTest::newRow("api key header") << u"curl -H X-API-Key: abc def"_s
                                    << u"curl -H X-API-Key:<redacted> <redacted> def"_s;
    QTest::newRow("header glued value") << u"Authorization:abc next"_s << u"Authorization:<redacted> <redacted>"_s;
    QTest::newRow("trim set stripped") << u"--_session_=1"_s << u"--_session_=<redacted>"_s;
    QTest::newRow("tab is no separator") << u"a\t--token=1"_s << u"a\t--token=<redacted>"_s;
    QTest::newRow("value after redacted key not flagged") << u"TOKEN=1 next"_s << u"TOKEN=<redacted> next"_s;
    QTest::newRow("lone bearer") << u"Bearer abc next"_s << u"Bearer <redacted> next"_s;
    QTest::newRow("quoted header with bearer") << u"curl -H \"Authorization: Bearer abc123\" x"_s
                                               << u"curl -H \"Authorization:<redacted> <redacted> <redacted> x"_s;
    QTest::newRow("basic scheme") << u"Authorization: Basic dXNlcjpwYXNz next"_s
                                  << u"Authorization:<redacted> <redacted> <redacted> next"_s;
    QTest::newRow("token scheme, any case")
        << u"authorization: TOKEN t0k next"_s << u"authorization:<redacted> <redacted> <redacted> next"_s;
    QTest::newRow("url password") << u"psql postgres://admin:pgpass@db/app"_s
                                  << u"psql postgres://admin:<redacted>@db/app"_s;
    QTest::newRow("url password in a value") << u"DATABASE_URL=postgres://admin:pgpass@db:5432/app"_s
                                             << u"DATABASE_URL=postgres://admin:<redacted>@db:5432/app"_s;
    QTest::newRow("url password holding an at sign")
        << u"mysql://root:p@ss@db/x"_s << u"mysql://root:<redacted>@db/x"_s;
    QTest::newRow("two urls") << u"a://u:p@h,b://v:q@i/x"_s << u"a://u:<redacted>@h,b://v:<redacted>@i/x"_s;
    QTest::newRow("url without password")
        << u"redis://db:6379/0 https://user@host/x"_s << u"redis://db:6379/0 https://user@host/x"_s;
    QTest::newRow("at sign after the host") << u"http://host/a:b@c"_s << u"http://host/a:b@c"_s;
    QTest::newRow("non-secret key with equals") << u"NODE_ENV=development"_s << u"NODE_ENV=development"_s;
    QTest::newRow("secret query value") << u"psql -q postgresql://h/app?user=app&password=hunter2"_s
                                        << u"psql -q postgresql://h/app?user=app&password=<redacted>"_s;
    QTest::newRow("secret query values, any separator")
        << u"x=https://h/a?api_key=k1;sort=a&Token=t2#top"_s
        << u"x=https://h/a?api_key=<redacted>;sort=a&Token=<redacted>#top"_s;
    QTest::newRow("query without secret names")
        << u"open http://h/x?page=2&sort=name"_s << u"open http://h/x?page=2&sort=name"_s;
    QTest::newRow("issued key alone") << u"node a.js sk_live_51HxYzAbCdEf next"_s << u"node a.js <redacted> next"_s;
    QTest::newRow("issued key after a flag") << u"--stripe=rk_test_0123456789 x"_s << u"--stripe=<redacted> x"_s;
    QTest::newRow("code host token") << u"git ghp_abcdefghijklmnopqrstuvwxyz0123"_s << u"git <redacted>"_s;
    QTest::newRow("signed web token") << u"curl eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxIn0.sig"_s << u"curl <redacted>"_s;
    QTest::newRow("key-like words that are none")
        << u"desk-lamp sk_live ask-me-anything-about-this"_s << u"desk-lamp sk_live ask-me-anything-about-this"_s;
}

void TestRedaction::commandLine()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(redactCommandLine(input), expected);
}

void TestRedaction::looksSecret_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("secret");
    const QString pem = u"-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----\n"_s;
    QTest::newRow("a port") << u"4321"_s << false;
    QTest::newRow("words") << u"correct horse battery staple"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("a local address") << u"http://localhost:3000/app"_s << false;
    QTest::newRow("a path") << u"/home/al/.nvm/versions/node/v20/bin"_s << false;
    QTest::newRow("node options") << u"--max-old-space-size=4096 --inspect"_s << false;
    QTest::newRow("a private key block") << pem << true;
    QTest::newRow("a bearer credential") << u"Bearer abc.def"_s << true;
    QTest::newRow("a bearer credential on its own line") << u"bearer\nabc"_s << true;
    QTest::newRow("a url password") << u"postgres://admin:pgpass@db/app"_s << true;
    QTest::newRow("a url's secret query parameter") << u"postgresql://h/app?user=app&password=hunter2"_s << true;
    QTest::newRow("an issued key") << u"sk_live_51HxYzAbCdEfGh"_s << true;
    QTest::newRow("a cloud access key id") << u"AKIAIOSFODNN7EXAMPLE"_s << true;
    QTest::newRow("an assignment under a secret name") << u"--api-token=x"_s << true;
    QTest::newRow("one after a line break") << u"host=db\nTOKEN=abc"_s << true;
    QTest::newRow("a header") << u"Authorization: Basic dXNlcg=="_s << true;
}

void TestRedaction::looksSecret()
{
    QFETCH(QString, value);
    QFETCH(bool, secret);
    QCOMPARE(Redaction::looksSecret(value), secret);
}

void TestRedaction::namesSecret_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("secret");
    // Names that mean a password.
    for (const QString& name :
         {u"DB_PASSWORD"_s, u"PGPASSWORD"_s, u"PASSWD"_s, u"PASSPHRASE"_s, u"GPG_PASSPHRASE"_s, u"MY_PASS"_s,
          u"SMTP_PASS"_s, u"PASS"_s, u"pass"_s, u"SSHPASS"_s, u"dbPass"_s, u"MYSQL_PWD"_s, u"DB_PWD"_s, u"dbPwd"_s,
          u"ADMIN_PW"_s, u"smtpPw"_s, u"PIN_PASSCODE"_s, u"DB_PASS_"_s, u"db-pass"_s})
        QTest::newRow(qPrintable(name)) << name << true;
    // Names that only look like it.
    for (const QString& name :
         {u"PWD"_s, u"OLDPWD"_s, u"PASSENGER_APP_ENV"_s, u"PASSENGER_PORT"_s, u"PASS_THROUGH"_s, u"CACHE_BYPASS"_s,
          u"COMPASS_URL"_s, u"PW_TEST_HTML_REPORT_OPEN"_s, u"PORT"_s, u"NODE_ENV"_s, u"HOSTNAME"_s, u"PASSIVE_MODE"_s})
        QTest::newRow(qPrintable(name)) << name << false;
}

void TestRedaction::namesSecret()
{
    QFETCH(QString, name);
    QFETCH(bool, secret);
    QCOMPARE(Redaction::namesSecret(name), secret);
    // Shown in a command line, the value reads as the name says.
    const QString assignment = name + u"=hunter2 npm run dev"_s;
    QCOMPARE(redactCommandLine(assignment).contains(u"hunter2"_s), !secret);
}

PORTHIVE_TEST_MAIN(TestRedaction)
#include "tst_redaction.moc"
