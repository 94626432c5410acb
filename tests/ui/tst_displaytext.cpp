/*
 * Table-driven tests for three display helpers: compactCommandText, which cuts a shell command
 * line down to its command and arguments; abbreviatingHome, which replaces a leading home folder
 * with '~'; and displaySafeCommand, which compacts the same way and also strips control and
 * direction characters, caps the length and limits stacked combining marks. Each test slot reads
 * its rows from the matching _data slot through QFETCH, so a new case needs only a newRow line
 * with the same columns.
 */
#include "displaytext.h"
#include "support/testhome.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void compactCommand_data();
    void compactCommand();
    void homeAbbreviation_data();
    void homeAbbreviation();
    void safeCommand_data();
    void safeCommand();
};

void TestDisplayText::compactCommand_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    // Traced: only the text after the last "&&" is kept, PORT=3000 is dropped as an assignment,
    // /usr/local/bin/node shrinks to its last component, and the relative path after it stays.
    QTest::newRow("last && piece, assignment dropped, absolute path shortened")
        << u"cd /Users/me/shop && PORT=3000 /usr/local/bin/node ./node_modules/.bin/next dev"_s
        << u"node ./node_modules/.bin/next dev"_s;
    QTest::newRow("sh -c") << u"sh -c npm run dev"_s << u"npm run dev"_s;
    // "-u" consumes NODE_OPTIONS as its name, then FOO=1 is dropped as an assignment before the
    // command is reached.
    QTest::newRow("env -u with its name")
        << u"env -u NODE_OPTIONS FOO=1 /opt/homebrew/bin/pnpm run dev"_s << u"pnpm run dev"_s;
    QTest::newRow("a leading option ends the leading phase")
        << u"--inspect node app.js"_s << u"--inspect node app.js"_s;
    QTest::newRow("words after the first kept word stay") << u"npm run dev -- -c x"_s << u"npm run dev -- -c x"_s;
    QTest::newRow("runs of spaces collapse") << u"  npm   run    dev  "_s << u"npm run dev"_s;
    // Only the space splits words; the leading tab is still trimmed, but the inner tab stays
    // inside the word.
    QTest::newRow("tabs are not separators") << u"\tnpm\trun dev"_s << u"npm\trun dev"_s;
    // When every word would be dropped, the segment is returned trimmed rather than emptied.
    QTest::newRow("only dropped words: sh") << u"sh"_s << u"sh"_s;
    QTest::newRow("only dropped words: assignment") << u" FOO=1 "_s << u"FOO=1"_s;
    QTest::newRow("empty") << QString() << QString();
    // An empty last piece after "&&" gives a null result; the earlier piece is not used.
    QTest::newRow("blank last piece") << u"npm run dev &&  "_s << QString();
    QTest::newRow("home path") << u"~/proj/tools/serve"_s << u"serve"_s;
    // The trailing slash is ignored when taking the last component.
    QTest::newRow("trailing slash") << u"/Users/me/app/"_s << u"app"_s;
    QTest::newRow("root stays root") << u"ls /"_s << u"ls /"_s;
    QTest::newRow("relative paths stay") << u"node ./server/index.js"_s << u"node ./server/index.js"_s;
    // Absolute paths are shortened in any position, not only in the command word.
    QTest::newRow("paths after the command are shortened too") << u"node /srv/app/index.js"_s << u"node index.js"_s;
    QTest::newRow("option with = ends the phase") << u"--port=3000 vite"_s << u"--port=3000 vite"_s;
    // "-u" as the last word has no name after it: nothing is read past the end, every word was dropped, so
    // the segment comes back whole.
    QTest::newRow("-u as the last word") << u"env -u"_s << u"env -u"_s;
    QTest::newRow("-u alone") << u"-u"_s << u"-u"_s;
    // "node" is consumed as the name for -u, so "vite" becomes the command.
    QTest::newRow("-u takes the next word even when it looks like a command") << u"env -u node vite"_s << u"vite"_s;
}

void TestDisplayText::compactCommand()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(compactCommandText(input), expected);
}

void TestDisplayText::homeAbbreviation_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("home");
    QTest::addColumn<QString>("expected");

    QTest::newRow("inside home") << u"/home/al/app"_s << u"/home/al"_s << u"~/app"_s;
    QTest::newRow("home itself") << u"/home/al"_s << u"/home/al"_s << u"~"_s;
    // A home prefix counts only when it ends at a separator or the end of the text.
    QTest::newRow("a sibling that starts like home") << u"/home/alice/app"_s << u"/home/al"_s << u"/home/alice/app"_s;
    QTest::newRow("only a leading home") << u"/srv/home/al/x"_s << u"/home/al"_s << u"/srv/home/al/x"_s;
    QTest::newRow("only the first occurrence") << u"/home/al/home/al"_s << u"/home/al"_s << u"~/home/al"_s;
    // A trailing slash on the home folder is ignored when matching.
    QTest::newRow("home with a trailing slash") << u"/home/al/app"_s << u"/home/al/"_s << u"~/app"_s;
    // A home of "/" would prefix every absolute path, yet no replacement happens.
    QTest::newRow("home is the root") << u"/usr/bin/node"_s << u"/"_s << u"/usr/bin/node"_s;
    QTest::newRow("no home") << u"/usr/bin/node"_s << QString() << u"/usr/bin/node"_s;
    QTest::newRow("a relative text") << u"home/al"_s << u"/home/al"_s << u"home/al"_s;
}

void TestDisplayText::homeAbbreviation()
{
    QFETCH(QString, text);
    QFETCH(QString, home);
    QFETCH(QString, expected);
    QCOMPARE(abbreviatingHome(text, home), expected);
}

void TestDisplayText::safeCommand_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    QTest::newRow("the command stays exact where nothing is hostile")
        << u"cd /srv/shop && PORT=3000 /usr/local/bin/node ./node_modules/.bin/next dev"_s
        << u"node ./node_modules/.bin/next dev"_s;
    // "sh -c" is dropped as in compactCommandText; the U+202E override and the U+2066/U+2069
    // isolates are removed, not replaced by spaces.
    QTest::newRow("overrides and isolates go") << u"sh -c \u202Enode\u2066 server.js\u2069"_s << u"node server.js"_s;
    // Unlike compactCommandText, newline and tab act as word separators here.
    QTest::newRow("a line break separates words") << u"PORT=3000\nnode\tapp.js"_s << u"node app.js"_s;
    // Worked: "node " (5) plus shownTextLimit - 8 letters plus one ellipsis gives shownTextLimit -
    // 2 code units in all.
    QTest::newRow("a 100 KB argument is cut")
        << u"node "_s + QString(100000, u'a') << u"node "_s + QString(shownTextLimit - 3 - 5, u'a') + u"\u2026"_s;
    // Each base character keeps at most four combining marks; the fifth, U+0305, is dropped.
    QTest::newRow("marks past four on a character go")
        << u"node a\u0301\u0302\u0303\u0304\u0305b"_s << u"node a\u0301\u0302\u0303\u0304b"_s;
    QTest::newRow("a combining-mark bomb keeps four")
        << u"node A"_s + QString(100000, QChar(0x0301)) << u"node A"_s + QString(4, QChar(0x0301));
    // Each U+1D167 mark takes two code units, yet four marks are kept, so the cap counts marks,
    // not code units.
    QTest::newRow("a bomb of marks outside the BMP keeps four")
        << u"node \U0001D400"_s + u"\U0001D167"_s.repeated(50000) << u"node \U0001D400"_s + u"\U0001D167"_s.repeated(4);
    QTest::newRow("empty") << QString() << QString();
}

void TestDisplayText::safeCommand()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(displaySafeCommand(input), expected);
}

PORTHIVE_TEST_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
