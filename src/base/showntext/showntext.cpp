#include "base/showntext/showntext.h"

#include "base/showntext/charactercut.h"
#include "base/showntext/codepoint.h"
#include "base/showntext/hiddencharacters.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace {

enum class Shown
{
    Kept,
    Dropped,
    LineBreak,
    Tab
};

Shown shownAs(QStringView text, qsizetype at, char32_t c)
{
    switch (c) {
    case u'\t':
        return Shown::Tab;
    case u'\n':
    case 0x000B: // vertical tab
    case 0x000C: // form feed
    case u'\r':
    case 0x0085: // next line
    case 0x2028: // line separator
    case 0x2029: // paragraph separator
        return Shown::LineBreak;
    default:
        break;
    }
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return Shown::Dropped;
    // The bidirectional controls are format characters too.
    if (isHiddenCharacter(c) && !isNeededJoiner(text, at))
        return Shown::Dropped;
    return Shown::Kept;
}

// Builds a text from another one piece by piece, and copies only from the first piece that differs.
class Rewrite
{
public:
    explicit Rewrite(const QString& text)
        : m_text(text)
    {}

    // What the `length` units at `at` of the text become.
    void put(qsizetype at, qsizetype length, QStringView written)
    {
        if (!m_changed && written != QStringView(m_text).sliced(at, length)) {
            m_changed = true;
            m_result.reserve(m_text.size());
            m_result.append(QStringView(m_text).first(at));
        }
        if (m_changed)
            m_result.append(written);
    }

    QString result() const { return m_changed ? m_result : m_text; }

private:
    const QString& m_text;
    QString m_result;
    bool m_changed = false;
};

} // namespace

QString withoutControlCharacters(const QString& text, ShownLayout layout)
{
    Rewrite rewrite(text);
    // On one line, whether the last piece written is the space of a run of tabs and line breaks.
    bool spaced = false;
    for (qsizetype at = 0; at < text.size();) {
        const char32_t c = codePointAt(text, at);
        qsizetype length = QChar::requiresSurrogates(c) ? 2 : 1;
        const Shown shown = shownAs(text, at, c);
        if (c == u'\r' && at + 1 < text.size() && text.at(at + 1) == u'\n')
            length = 2;
        QStringView written;
        switch (shown) {
        case Shown::Kept:
            written = QStringView(text).sliced(at, length);
            spaced = false;
            break;
        case Shown::Dropped:
            break;
        case Shown::LineBreak:
        case Shown::Tab:
            if (layout == ShownLayout::Lines)
                written = shown == Shown::Tab ? u"\t" : u"\n";
            else if (!spaced)
                written = u" ";
            spaced = true;
            break;
        }
        rewrite.put(at, length, written);
        at += length;
    }
    return rewrite.result();
}

QString withBoundedMarks(const QString& text)
{
    Rewrite rewrite(text);
    int marks = 0;
    for (qsizetype at = 0; at < text.size();) {
        const char32_t c = codePointAt(text, at);
        const qsizetype length = QChar::requiresSurrogates(c) ? 2 : 1;
        marks = isCombiningMark(c) ? marks + 1 : 0;
        const QStringView piece = QStringView(text).sliced(at, length);
        rewrite.put(at, length, marks <= shownMarksPerCharacter ? piece : QStringView());
        at += length;
    }
    return rewrite.result();
}

QString shownLine(const QString& text)
{
    return withBoundedMarks(withoutControlCharacters(text, ShownLayout::OneLine));
}

QString displaySafeText(const QString& text, qsizetype limit)
{
    return cutToCharacters(shownLine(text), limit);
}

QString shownTerminalOutput(const QString& output)
{
    static thread_local const QRegularExpression operatingSystemCommand(u"\x1B\\][^\x07\x1B]*(?:\x07|\x1B\\\\)"_s);
    static thread_local const QRegularExpression controlSequence(u"\x1B\\[[0-?]*[ -/]*[@-~]"_s);
    QString text = output;
    text.remove(operatingSystemCommand);
    text.remove(controlSequence);
    return withoutControlCharacters(text, ShownLayout::Lines);
}
