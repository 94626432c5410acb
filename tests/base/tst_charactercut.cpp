#include "base/showntext/charactercut.h"
#include "support/testhome.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestCharacterCut : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cut_data();
    void cut();
};

void TestCharacterCut::cut_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const QString ellipsis = u"\u2026"_s;
    QTest::newRow("24 stays whole") << QString(24, u'a') << 24 << QString(24, u'a');
    QTest::newRow("25 becomes 21 and …") << QString(25, u'a') << 24 << QString(21, u'a') + ellipsis;
    QTest::newRow("header: 40 stays") << QString(40, u'h') << 40 << QString(40, u'h');
    QTest::newRow("header: 41 becomes 37 and …") << QString(41, u'h') << 40 << QString(37, u'h') + ellipsis;
    QTest::newRow("empty") << QString() << 24 << QString();

    // e + combining acute accent is one character.
    const QString accented = u"e\u0301"_s;
    QTest::newRow("combining marks count once") << accented.repeated(24) << 24 << accented.repeated(24);
    QTest::newRow("combining marks are never split") << accented.repeated(25) << 24 << accented.repeated(21) + ellipsis;
    // Waving hand with a medium skin tone: two code points, four UTF-16 units, one character.
    const QString wave = u"\U0001F44B\U0001F3FD"_s;
    QTest::newRow("skin tones stay with their emoji")
        << u"x"_s.repeated(20) + wave.repeated(5) << 24 << u"x"_s.repeated(20) + wave + ellipsis;
    // Regional indicators D and E: one flag.
    const QString flag = u"\U0001F1E9\U0001F1EA"_s;
    QTest::newRow("flags are one character") << flag.repeated(24) << 24 << flag.repeated(24);
    QTest::newRow("flags are never halved") << flag.repeated(30) << 24 << flag.repeated(21) + ellipsis;
    // A family: people joined by zero-width joiners.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    QTest::newRow("joined emoji are one character") << family.repeated(41) << 40 << family.repeated(37) + ellipsis;
    // Eight units a character: 24 families of 8 units fit a limit of 24.
    QTest::newRow("joined emoji within the units stay whole") << family.repeated(24) << 24 << family.repeated(24);

    // Few characters, many units: the cut falls after the last whole character that fits 191 units.
    const QString heavy = u"e"_s + QString(20, QChar(0x0301));
    QTest::newRow("characters heavy with marks are cut at a whole one")
        << heavy.repeated(10) << 24 << heavy.repeated(9) + ellipsis;
    QTest::newRow("a long character after a short text is cut inside it")
        << u"abc"_s + QString(500, QChar(0x0301)) << 24 << u"abc"_s + QString(188, QChar(0x0301)) + ellipsis;
    // A character longer than the whole room is cut inside it, never inside a surrogate pair: a base and
    // marks of two units each leave 191 units as the base and 94 marks, 190 units.
    const QString tremolo = u"\U0001D167"_s;
    QTest::newRow("a long first character is cut after a whole code point")
        << u"\U0001D400"_s + tremolo.repeated(500) << 24 << u"\U0001D400"_s + tremolo.repeated(94) + ellipsis;
    // Joiners never end what is kept: the long joined character is cut before the joiner at unit 191.
    QString joinedAll = u"\u2603"_s;
    for (int i = 0; i < 100; ++i)
        joinedAll += u"\u200D\U0001F469"_s;
    QTest::newRow("a long joined character is not cut after a joiner")
        << joinedAll << 24 << joinedAll.left(190) + ellipsis;
}

void TestCharacterCut::cut()
{
    QFETCH(QString, input);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(cutToCharacters(input, limit), expected);
}

PORTHIVE_TEST_MAIN(TestCharacterCut)
#include "tst_charactercut.moc"
