/*
 * Turns command lines and paths into the short strings rows show. compactCommandText reduces a
 * command to its last "&&" piece without wrappers or environment set-up; the displaySafe functions
 * put outside text on one line first and cut the result to shownTextLimit; DisplayText hands the
 * same helpers to QML.
 */
#include "displaytext.h"

#include "base/showntext/charactercut.h"
#include "discovery/pathtext.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

QString trimmedSpacesAndTabs(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    auto blank = [](QChar c) {
        return c == u' ' || c == u'\t';
    };
    // Only spaces and tabs are trimmed; other whitespace stays in the segment.
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.sliced(begin, end - begin).toString();
}

} // namespace

QString displaySafeCommand(const QString& commandLine)
{
    return cutToCharacters(compactCommandText(shownLine(commandLine)), shownTextLimit);
}

QString displaySafeLaunch(const QString& displayCommandLine, const LaunchEnvironment::Variables& variables)
{
    const QString assignments = LaunchEnvironment::shownAssignments(variables);
    // When the line does not begin with the assignments exactly, the whole line is compacted as
    // one command.
    if (assignments.isEmpty() || !displayCommandLine.startsWith(assignments))
        return displaySafeCommand(displayCommandLine);
    // Without its trailing space, so a cut keeps the space before the command.
    return displaySafeText(assignments.chopped(1)) + u' ' +
           displaySafeCommand(displayCommandLine.sliced(assignments.size()));
}

QString compactCommandText(const QString& text)
{
    const qsizetype lastAnd = text.lastIndexOf(u"&&"_s);
    const QString segment =
        trimmedSpacesAndTabs(lastAnd < 0 ? QStringView(text) : QStringView(text).sliced(lastAnd + 2));
    const QStringList words = segment.split(u' ', Qt::SkipEmptyParts);

    QStringList kept;
    bool leading = true;
    // Example: "cd /a && env -u FOO PORT=3000 /usr/bin/node app.js" keeps the part after "&&";
    // env, -u with FOO, and PORT=3000 are dropped, the path ends the leading part and is
    // shortened, giving "node app.js".
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString& word = words.at(i);
        if (leading) {
            if (word == u"sh"_s || word == u"env"_s || word == u"-c"_s)
                continue;
            if (word == u"-u"_s) {
                ++i; // its variable name goes too, when there is one
                continue;
            }
            // A NAME=value word is dropped only while still leading; once the command has started,
            // such words and "-c" are kept.
            if (!word.startsWith(u'-') && word.contains(u'='))
                continue;
            leading = false;
        }
        if (word.startsWith(u'/') || word.startsWith(u"~/"_s))
            kept.append(lastPathComponent(word));
        else
            kept.append(word);
    }
    const QString joined = kept.join(u' ');
    // If every word was dropped, the trimmed segment is shown rather than nothing.
    return joined.isEmpty() ? segment : joined;
}

QString abbreviatingHome(const QString& text, const QString& home)
{
    QStringView folder(home);
    while (folder.endsWith(u'/'))
        folder.chop(1);
    if (folder.isEmpty() || !text.startsWith(folder))
        return text;
    // Example: home "/home/al/" gives "~/x" for "/home/al/x" and "~" for "/home/al", while
    // "/home/alice" stops at this check.
    if (text.size() != folder.size() && text.at(folder.size()) != u'/')
        return text;
    return u'~' + text.mid(folder.size());
}

QString DisplayText::cut(const QString& text, int limit)
{
    return cutToCharacters(text, limit);
}

QString DisplayText::abbreviateHome(const QString& text)
{
    return abbreviatingHome(text, QDir::homePath());
}
