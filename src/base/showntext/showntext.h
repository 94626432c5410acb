#pragma once

#include <QString>

// Text from other programs (page titles, command lines, paths, process summaries, error texts, server output) as it
// is shown, by one rule for every place that shows it. Only for showing: what is stored and run stays exact.

// How many characters a shown outside text keeps: a long path or command still fits a tooltip line or two.
inline constexpr qsizetype shownTextLimit = 240;

// How many combining marks in a row a shown character keeps: enough for the accents and points of any script and
// an emoji's selectors, while a pile of them would draw over the lines above and below.
inline constexpr int shownMarksPerCharacter = 4;

// Where the text is shown: on one line (a label, a tooltip line), or as lines (a log).
enum class ShownLayout
{
    OneLine,
    Lines
};

// The rule for control characters. Dropped: the C0 and C1 controls and DEL other than the tab and the line breaks,
// and the characters that draw nothing (isHiddenCharacter: the bidirectional controls, zero-width spaces, soft
// hyphens, tags...; a joiner stays only where isNeededJoiner says it holds visible characters together), so nothing
// can reorder, hide or spoof what the user reads. A line break is a line feed, a carriage return (one with a line
// feed after it: the pair), a vertical tab, a form feed, next line, or the line or paragraph separator. On one line
// a run of tabs and line breaks becomes one space; as lines each line break becomes a line feed and a tab stays. A
// lone surrogate is kept as it is (it is drawn as a replacement character). Unchanged texts come back as they are.
QString withoutControlCharacters(const QString& text, ShownLayout layout);

// `text` with at most shownMarksPerCharacter combining marks (general categories Mn, Mc, Me) after each character;
// the marks past them go. Line breaks and everything else stay. Unchanged texts come back as they are.
QString withBoundedMarks(const QString& text);

// An outside text as one line shows it, before any cut: without control characters (withoutControlCharacters on one
// line) and with marks bounded (withBoundedMarks), so no character draws over its neighbours.
QString shownLine(const QString& text);

// An outside text as a label or tooltip shows it: shownLine, cut as cutToCharacters does when it is longer than
// `limit` characters (or their UTF-16 units).
QString displaySafeText(const QString& text, qsizetype limit = shownTextLimit);

// Terminal output as a log shows it: the terminal's escape sequences gone (operating-system commands such as window
// titles, ended by BEL or ESC backslash, then control sequences such as colours and cursor movement), then without
// control characters as lines (withoutControlCharacters), so it holds line feeds and tabs alone.
QString shownTerminalOutput(const QString& output);
