#include "base/showntext/charactercut.h"
#include "base/showntext/showntext.h"
#include "support/testhome.h"

#include <QTest>

using namespace Qt::StringLiterals;

class TestShownText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void controlCharacters_data();
    void controlCharacters();
    void safeText_data();
    void safeText();
    void hiddenCharactersGo_data();
    void hiddenCharactersGo();
    void neededJoinersStay_data();
    void neededJoinersStay();
    void marksPerCharacterAreBounded_data();
    void marksPerCharacterAreBounded();
    void combiningMarkBombIsBounded_data();
    void combiningMarkBombIsBounded();
};

// One rule for control characters wherever outside text is shown: what a label shows of a text, and what a log
// keeps of the same text written by a server.
void TestShownText::controlCharacters_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("log");

    QTest::newRow("plain text") << u"a b"_s << u"a b"_s << u"a b"_s;
    QTest::newRow("a tab") << u"a\tb"_s << u"a b"_s << u"a\tb"_s;
    QTest::newRow("a line feed") << u"a\nb"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("a carriage return and its line feed") << u"a\r\nb"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("a carriage return alone") << u"a\rb"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("a carriage return before a pair") << u"a\r\r\nb"_s << u"a b"_s << u"a\n\nb"_s;
    QTest::newRow("a vertical tab") << u"a\vb"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("a form feed") << u"a\fb"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("next line") << u"a\u0085b"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("the line separator") << u"a\u2028b"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("the paragraph separator") << u"a\u2029b"_s << u"a b"_s << u"a\nb"_s;
    QTest::newRow("a run of tabs and line breaks")
        << u"a\tb\r\nc\n\u000b\u000c\nd"_s << u"a b c d"_s << u"a\tb\nc\n\n\n\nd"_s;
    QTest::newRow("next line and the Unicode separators in a run")
        << u"a\u0085b\u2028c\u2029d"_s << u"a b c d"_s << u"a\nb\nc\nd"_s;
    QTest::newRow("a removed character does not split a run of breaks") << u"a\n\u202e\nb"_s << u"a b"_s << u"a\n\nb"_s;
    QTest::newRow("a line break at either end") << u"\na\r\n"_s << u" a "_s << u"\na\n"_s;
    QTest::newRow("NUL, backspace and bell") << u"a\u0000b\u0008c\u0007d"_s << u"abcd"_s << u"abcd"_s;
    QTest::newRow("a lone escape and DEL") << u"a\u001bb\u007fc"_s << u"abc"_s << u"abc"_s;
    QTest::newRow("C1 controls") << u"a\u0080b\u009bc\u009fd"_s << u"abcd"_s << u"abcd"_s;
    QTest::newRow("a bidirectional override")
        << u"invoice\u202Efdp.exe"_s << u"invoicefdp.exe"_s << u"invoicefdp.exe"_s;
    QTest::newRow("zero-width space, byte order mark and a tag")
        << u"a\u200Bb\uFEFFc\U000E0041d"_s << u"abcd"_s << u"abcd"_s;
    QTest::newRow("a joiner between Latin letters") << u"pay\u200Dpal"_s << u"paypal"_s << u"paypal"_s;
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    QTest::newRow("the joiners of an emoji family") << family << family << family;
    const QString persian = u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s;
    QTest::newRow("the non-joiner of a Persian word") << persian << persian << persian;
    const QString lone = u"a"_s + QChar(0xD800) + u"b"_s;
    QTest::newRow("a lone surrogate") << lone << lone << lone;
}

void TestShownText::controlCharacters()
{
    QFETCH(QString, input);
    QFETCH(QString, label);
    QFETCH(QString, log);
    QCOMPARE(displaySafeText(input), label);
    QCOMPARE(withoutControlCharacters(input, ShownLayout::OneLine), label);
    QCOMPARE(shownTerminalOutput(input), log);
    QCOMPARE(withoutControlCharacters(input, ShownLayout::Lines), log);
    // A log's text shown on one line (a row's preview of its last line) reads as the label does.
    QCOMPARE(displaySafeText(log), label);
}

void TestShownText::safeText_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QString>("expected");

    const int limit = int(shownTextLimit);
    const QString ellipsis = u"\u2026"_s;
    const QString grin = u"\U0001F600"_s;
    QTest::newRow("plain text stays") << u"shop \u00b7 Vite"_s << limit << u"shop \u00b7 Vite"_s;
    QTest::newRow("empty") << QString() << limit << QString();
    QTest::newRow("C0 controls and DEL go") << u"a\u0000b\u0007c\u001b[31md\u007f"_s << limit << u"abc[31md"_s;
    QTest::newRow("an override that would reverse the name")
        << u"invoice\u202Efdp.exe"_s << limit << u"invoicefdp.exe"_s;
    QTest::newRow("embeddings, overrides and their end")
        << u"\u202Aa\u202Bb\u202Cc\u202Dd\u202Ee"_s << limit << u"abcde"_s;
    QTest::newRow("isolates") << u"\u2066a\u2067b\u2068c\u2069d"_s << limit << u"abcd"_s;
    QTest::newRow("direction marks") << u"a\u200Eb\u200Fc\u061Cd"_s << limit << u"abcd"_s;
    // Joiners hold emoji and Persian words together; they move nothing.
    const QString family = u"\U0001F468\u200D\U0001F469\u200D\U0001F467"_s;
    QTest::newRow("joiners stay") << family + u" \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s << limit
                                  << family + u" \u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s;
    QTest::newRow("right-to-left text stays")
        << u"\u05E9\u05DC\u05D5\u05DD"_s << limit << u"\u05E9\u05DC\u05D5\u05DD"_s;

    QTest::newRow("a 100 KB argument is cut") << QString(100000, u'x') << limit << QString(limit - 3, u'x') + ellipsis;
    QTest::newRow("a surrogate pair that ends the kept part stays whole")
        << QString(limit - 4, u'x') + grin + QString(100, u'y') << limit << QString(limit - 4, u'x') + grin + ellipsis;
    QTest::newRow("a surrogate pair just past the kept part goes whole")
        << QString(limit - 3, u'x') + grin + QString(100, u'y') << limit << QString(limit - 3, u'x') + ellipsis;
    QTest::newRow("only what is shown counts")
        << QString(limit, u'x') + QString(50, QChar(0x202E)) << limit << QString(limit, u'x');
    QTest::newRow("a smaller limit") << u"Permission\u202E denied: /srv/app"_s << 24
                                     << u"Permission denied: /s"_s + ellipsis;
}

void TestShownText::safeText()
{
    QFETCH(QString, input);
    QFETCH(int, limit);
    QFETCH(QString, expected);
    QCOMPARE(displaySafeText(input, limit), expected);
}

void TestShownText::hiddenCharactersGo_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    const QList<char32_t> hidden = {
        0x200B,                                                                 // zero width space
        0x200C,                                                                 // zero width non-joiner
        0x200D,                                                                 // zero width joiner
        0x2060,                                                                 // word joiner
        0x2061,                                                                 // function application
        0x2064,                                                                 // invisible plus
        0x2065,                                                                 // unassigned, drawn as nothing
        0xFEFF,                                                                 // byte order mark
        0x00AD,                                                                 // soft hyphen
        0x180E,                                                                 // Mongolian vowel separator
        0x206A,  0x206B,  0x206C,  0x206D,  0x206E,  0x206F,                    // deprecated format characters
        0xFFF9,  0xFFFB,                                                        // interlinear annotation
        0x1D173,                                                                // musical symbol begin beam
        0xE0000, 0xE0001, 0xE0002, 0xE001F, 0xE0020, 0xE0041, 0xE007E, 0xE007F, // the tag block, assigned or not
        0xE0080, 0xE0FFF,                                                       // unassigned, drawn as nothing
    };
    for (const char32_t c : hidden) {
        const QString character = QString::fromUcs4(&c, 1);
        const QString name = QString::number(uint(c), 16).toUpper();
        QTest::newRow(qPrintable(u"U+%1 alone"_s.arg(name))) << character << QString();
        QTest::newRow(qPrintable(u"U+%1 between letters"_s.arg(name)))
            << u"pay"_s + character + u"pal"_s << u"paypal"_s;
        QTest::newRow(qPrintable(u"U+%1 repeated"_s.arg(name))) << character.repeated(300) + u"x"_s << u"x"_s;
    }
    // A flag made of tags loses them and keeps its base.
    QTest::newRow("tag sequence") << u"\U0001F3F4\U000E0067\U000E0062\U000E0065\U000E006E\U000E0067\U000E007F"_s
                                  << u"\U0001F3F4"_s;
    QTest::newRow("a lone surrogate is kept as it is")
        << u"a"_s + QChar(0xD800) + u"b"_s << u"a"_s + QChar(0xD800) + u"b"_s;
}

void TestShownText::hiddenCharactersGo()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(displaySafeText(input), expected);
}

void TestShownText::neededJoinersStay_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    auto stays = [](const char* name, const QString& text) {
        QTest::newRow(name) << text << text;
    };
    stays("family", u"\U0001F468\u200D\U0001F469\u200D\U0001F467\u200D\U0001F466"_s);
    stays("rainbow flag, after a presentation selector", u"\U0001F3F3\uFE0F\u200D\U0001F308"_s);
    stays("technologist with a skin tone", u"\U0001F469\U0001F3FD\u200D\U0001F4BB"_s);
    stays("polar bear, joined to a symbol of the BMP", u"\U0001F43B\u200D\u2744\uFE0F"_s);
    stays("heart on fire", u"\u2764\uFE0F\u200D\U0001F525"_s);
    stays("emoji in a sentence", u"build \U0001F468\u200D\U0001F4BB done"_s);
    // Persian "mi-khaham": the non-joiner keeps the prefix apart.
    stays("non-joiner in a Persian word", u"\u0645\u06CC\u200C\u062E\u0648\u0627\u0647\u0645"_s);
    stays("non-joiner after an Arabic vowel sign", u"\u0645\u064E\u200C\u062E"_s);
    stays("joiner in Arabic", u"\u0647\u200D\u0647"_s);
    // Devanagari KA, virama, joiner, SSA: the half form.
    stays("joiner after a Devanagari virama", u"\u0915\u094D\u200D\u0937"_s);
    stays("non-joiner after a Devanagari virama", u"\u0915\u094D\u200C\u0937"_s);
    // Sinhala "shri": SHA, al-lakuna, joiner, RA, II.
    stays("joiner in Sinhala", u"\u0DC1\u0DCA\u200D\u0DBB\u0DD3"_s);

    auto goes = [](const char* name, const QString& text, const QString& shown) {
        QTest::newRow(name) << text << shown;
    };
    goes("joiner between Latin letters", u"a\u200Db"_s, u"ab"_s);
    goes("non-joiner between Latin letters", u"pay\u200Cpal"_s, u"paypal"_s);
    goes("joiner ending an emoji", u"\U0001F600\u200D"_s, u"\U0001F600"_s);
    goes("joiner starting the text", u"\u200D\U0001F600"_s, u"\U0001F600"_s);
    goes("joiner between an emoji and a letter", u"\U0001F600\u200Da"_s, u"\U0001F600a"_s);
    goes("non-joiner between emoji", u"\U0001F468\u200C\U0001F469"_s, u"\U0001F468\U0001F469"_s);
    goes("two joiners in a row", u"\U0001F468\u200D\u200D\U0001F469"_s, u"\U0001F468\U0001F469"_s);
    goes("joiner between two scripts", u"\u0645\u200C\u0915"_s, u"\u0645\u0915"_s);
    goes("non-joiner before a space", u"\u0645\u200C \u062E"_s, u"\u0645 \u062E"_s);
    goes("joiner between Arabic digits", u"\u0661\u200D\u0662"_s, u"\u0661\u0662"_s);
    goes("joiner next to a hidden character", u"\U0001F468\u200B\u200D\U0001F469"_s, u"\U0001F468\U0001F469"_s);
}

void TestShownText::neededJoinersStay()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(displaySafeText(input), expected);
}

void TestShownText::marksPerCharacterAreBounded_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");

    auto stays = [](const char* name, const QString& text) {
        QTest::newRow(name) << text << text;
    };
    stays("one accent", u"caf\u00E9 cafe\u0301"_s);
    // Vietnamese, decomposed: a letter with a circumflex and a tone mark.
    stays("two marks", u"Vie\u0302\u0323t"_s);
    // Hebrew: a letter with a dot, a vowel point and a cantillation mark.
    stays("Hebrew points", u"\u05E9\u05C1\u05B8\u0591\u05DC"_s);
    // Devanagari: a vowel sign that spaces, a nasal sign, on each of two letters.
    stays("Devanagari signs", u"\u0939\u093F\u0902\u0926\u0940"_s);
    stays("keycap", u"1\uFE0F\u20E3"_s);
    stays("four on one letter", u"a\u0301\u0302\u0303\u0304b"_s);
    stays("four on each of many letters", u"a\u0301\u0301\u0301\u0301"_s.repeated(50));

    auto bounded = [](const char* name, const QString& text, const QString& shown) {
        QTest::newRow(name) << text << shown;
    };
    bounded("the fifth goes", u"a\u0301\u0302\u0303\u0304\u0305b"_s, u"a\u0301\u0302\u0303\u0304b"_s);
    bounded("thirteen on one letter", u"x"_s + QString(13, QChar(0x0300)) + u"y"_s,
            u"x"_s + QString(4, QChar(0x0300)) + u"y"_s);
    bounded("each letter keeps its own four", QString(u"e"_s + QString(9, QChar(0x0301))).repeated(3),
            QString(u"e"_s + QString(4, QChar(0x0301))).repeated(3));
    bounded("marks with no letter", QString(9, QChar(0x0301)) + u"a"_s, QString(4, QChar(0x0301)) + u"a"_s);
    bounded("marks outside the BMP", u"\U0001D400"_s + u"\U0001D167"_s.repeated(7),
            u"\U0001D400"_s + u"\U0001D167"_s.repeated(4));
    bounded("enclosing marks", u"A"_s + QString(6, QChar(0x20DD)), u"A"_s + QString(4, QChar(0x20DD)));
    // A hidden character between them joins the run once it is gone.
    bounded("marks around a hidden character", u"a\u0301\u0301\u0301\u200B\u0301\u0301\u0301b"_s,
            u"a\u0301\u0301\u0301\u0301b"_s);
}

void TestShownText::marksPerCharacterAreBounded()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QCOMPARE(displaySafeText(input, 10000), expected);
}

void TestShownText::combiningMarkBombIsBounded_data()
{
    QTest::addColumn<QString>("base");
    QTest::addColumn<QString>("mark");
    QTest::addColumn<int>("limit");

    QTest::newRow("acute accents, shown text") << u"A"_s << u"\u0301"_s << int(shownTextLimit);
    QTest::newRow("acute accents, header") << u"Error \u2014 A"_s << u"\u0301"_s << 40;
    QTest::newRow("marks outside the BMP, error tag") << u"\U0001D400"_s << u"\U0001D167"_s << 24;
}

// One letter under 100,000 marks, and under as many as the cut alone would let through, shows with four, whole.
void TestShownText::combiningMarkBombIsBounded()
{
    QFETCH(QString, base);
    QFETCH(QString, mark);
    QFETCH(int, limit);
    const QString shownBase = base + mark.repeated(shownMarksPerCharacter);

    for (const qsizetype marks : {qsizetype(100000), limit * cutUnitsPerCharacter / mark.size() - base.size() - 1}) {
        const QString bomb = base + mark.repeated(marks);
        QCOMPARE(displaySafeText(bomb, limit), shownBase);
        QCOMPARE(displaySafeText(bomb + u" after"_s, limit), cutToCharacters(shownBase + u" after"_s, limit));
        QCOMPARE(withBoundedMarks(bomb + u"\n"_s + bomb), shownBase + u"\n"_s + shownBase);
    }
}

PORTHIVE_TEST_MAIN(TestShownText)
#include "tst_showntext.moc"
