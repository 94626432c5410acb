#pragma once

#include <QChar>
#include <QStringView>

// Reading outside text code point by code point.

// The code point that starts at `at`: a surrogate pair's, else the unit itself (a lone surrogate is one of its own);
// 0 at the end of the text. It takes two units where QChar::requiresSurrogates says so, else one.
inline char32_t codePointAt(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return 0;
    if (text.at(at).isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return QChar::surrogateToUcs4(text.at(at), text.at(at + 1));
    return text.at(at).unicode();
}

// A combining mark: general category Mn, Mc or Me.
inline bool isCombiningMark(char32_t c)
{
    const QChar::Category category = QChar::category(c);
    return category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining ||
           category == QChar::Mark_Enclosing;
}
