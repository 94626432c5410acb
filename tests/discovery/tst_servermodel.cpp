/*
 * Exercises the discovery model types: RuntimeKinds' raw values and names, LocalServer's id,
 * title, pause state, process-ID merging and equality, and RememberedProject's JSON encoding, list
 * decoding and reading back of stored launch variables. Most slots are data-driven: a _data slot
 * fills QTest rows, and the matching slot fetches them by column name. Two helpers build a
 * LocalServer with a fixed pid and port, and the JSON of one valid Vite project. Several decoding
 * tests then alter that JSON one key at a time. The last test writes an encoded list through
 * SettingsUserDefaults and reads it back with a second instance.
 */
#include "discovery/localserver.h"
#include "discovery/rememberedproject.h"
#include "platform/storage/userdefaults.h"
#include "support/testhome.h"

#include <QJsonDocument>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTest>

using namespace Qt::StringLiterals;

// Registers the variables type with Qt's meta-type system so it can be a QTest column and be read
// back with QFETCH in variablesReadBack.
Q_DECLARE_METATYPE(LaunchEnvironment::Variables)

namespace {

// Every server gets pid 4242 and port 5173, so rows differ only in kind, project path and page
// title; a nullopt leaves that field empty.
LocalServer server(RuntimeKind kind, std::optional<QString> projectPath, std::optional<QString> pageTitle)
{
    LocalServer s;
    s.pid = 4242;
    s.port = 5173;
    s.runtimeKind = kind;
    s.projectPath = std::move(projectPath);
    s.pageTitle = std::move(pageTitle);
    return s;
}

// The launch command and the displayed command line are the same text here; the decoding tests
// start from this object, so it must stay decodable on its own.
QJsonObject projectObject()
{
    return RememberedProject{u"/Users/me/shop"_s, u"npm run dev"_s, u"npm run dev"_s, RuntimeKind::Vite,
                             QDateTime::fromMSecsSinceEpoch(1765370000123, Qt::UTC)}
        .toJson();
}

} // namespace

// QTest runs each private slot as one test, and runs a slot that has a matching _data slot once
// per row.
class TestServerModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runtimeKinds();
    void runtimeKindFromRawValue_data();
    void runtimeKindFromRawValue();
    void serverId();
    void displayTitle_data();
    void displayTitle();
    void withPauseState();
    void mergingManagedProcessIDs_data();
    void mergingManagedProcessIDs();
    void equalityCoversLastSeen();
    void projectJsonKeys();
    void projectRoundTrip();
    void projectDecodingFails_data();
    void projectDecodingFails();
    void badElementsAreSetAsideAlone();
    void variablesReadBack_data();
    void variablesReadBack();
    void listRoundTripThroughStoredDefaults();
};

// allCases fixes both the set and the order of kinds: raw values and display names are compared as
// ordered lists of five, so adding, removing or reordering a kind fails here.
void TestServerModel::runtimeKinds()
{
    QStringList raw;
    QStringList names;
    for (RuntimeKind kind : RuntimeKinds::allCases()) {
        raw << RuntimeKinds::rawValue(kind);
        names << RuntimeKinds::displayName(kind);
    }
    QCOMPARE(raw, (QStringList{u"agentBrowser"_s, u"next"_s, u"vite"_s, u"node"_s, u"bun"_s}));
    QCOMPARE(names, (QStringList{u"Agent Browser"_s, u"Next"_s, u"Vite"_s, u"Node"_s, u"Bun"_s}));
}

// Matching is exact: different case, an unknown word, an empty string and a leading space all give
// no kind.
void TestServerModel::runtimeKindFromRawValue_data()
{
    QTest::addColumn<QString>("raw");
    QTest::addColumn<bool>("valid");
    QTest::newRow("exact") << u"agentBrowser"_s << true;
    QTest::newRow("bun") << u"bun"_s << true;
    QTest::newRow("case differs") << u"Next"_s << false;
    QTest::newRow("unknown") << u"deno"_s << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("padded") << u" vite"_s << false;
}

void TestServerModel::runtimeKindFromRawValue()
{
    QFETCH(QString, raw);
    QFETCH(bool, valid);
    const auto kind = RuntimeKinds::fromRawValue(raw);
    QCOMPARE(kind.has_value(), valid);
    // An accepted value must map back to the very same text, so rawValue and fromRawValue stay
    // inverse.
    if (kind)
        QCOMPARE(RuntimeKinds::rawValue(*kind), raw);
}

// The id is the pid and the port joined by a colon; a negative pid is printed with its minus sign
// rather than rejected.
void TestServerModel::serverId()
{
    LocalServer s;
    s.pid = 4242;
    s.port = 5173;
    QCOMPARE(s.id(), u"4242:5173"_s);
    s.pid = -7;
    QCOMPARE(s.id(), u"-7:5173"_s);
}

void TestServerModel::displayTitle_data()
{
    using Opt = std::optional<QString>;
    QTest::addColumn<LocalServer>("server");
    QTest::addColumn<QString>("title");
    QTest::newRow("agent browser wins") << server(RuntimeKind::AgentBrowser, u"/Users/me/x"_s, u"T"_s)
                                        << u"Agent Browser"_s;
    QTest::newRow("folder name") << server(RuntimeKind::Node, u"/Users/me/work/shop"_s, u"T"_s) << u"shop"_s;
    QTest::newRow("folder with slash") << server(RuntimeKind::Node, u"/Users/me/work/shop/"_s, Opt()) << u"shop"_s;
    QTest::newRow("root folder falls through") << server(RuntimeKind::Vite, u"/"_s, Opt()) << u"Vite server"_s;
    QTest::newRow("title untrimmed") << server(RuntimeKind::Node, Opt(), u"  Shop  "_s) << u"  Shop  "_s;
    QTest::newRow("url title") << server(RuntimeKind::Node, Opt(), u"http://localhost:3000/"_s) << u"Node server"_s;
    QTest::newRow("https title") << server(RuntimeKind::Next, Opt(), u"https://x"_s) << u"Next server"_s;
    QTest::newRow("upper-case scheme is a title") << server(RuntimeKind::Next, Opt(), u"HTTP://x"_s) << u"HTTP://x"_s;
    QTest::newRow("empty title") << server(RuntimeKind::Node, Opt(), QString()) << u"Node server"_s;
    QTest::newRow("bun bare") << server(RuntimeKind::Bun, Opt(), Opt()) << u"Bun server"_s;
}

void TestServerModel::displayTitle()
{
    QFETCH(LocalServer, server);
    QFETCH(QString, title);
    QCOMPARE(server.displayTitle(), title);
}

// nullopt changes nothing. Setting true and then false gives a value equal to the original, which
// shows the helper's server starts unpaused and that no other field is touched.
void TestServerModel::withPauseState()
{
    LocalServer s = server(RuntimeKind::Node, u"/p"_s, std::nullopt);
    QCOMPARE(s.withPauseState(std::nullopt), s);
    const LocalServer paused = s.withPauseState(true);
    QVERIFY(paused.isPaused);
    QCOMPARE(paused.withPauseState(false), s);
}

// Merging keeps the first occurrence of each ID, own IDs first: own {10, 11} with added {11, 12,
// 10, 13} gives {10, 11, 12, 13}. Repeats already in the own list go too, so {5, 5} with nothing
// added gives {5}.
void TestServerModel::mergingManagedProcessIDs_data()
{
    QTest::addColumn<QList<qint32>>("own");
    QTest::addColumn<QList<qint32>>("added");
    QTest::addColumn<QList<qint32>>("expected");
    QTest::newRow("first occurrence kept")
        << QList<qint32>{10, 11} << QList<qint32>{11, 12, 10, 13} << QList<qint32>{10, 11, 12, 13};
    QTest::newRow("nothing added") << QList<qint32>{10, 11} << QList<qint32>{} << QList<qint32>{10, 11};
    QTest::newRow("own repeats dropped") << QList<qint32>{5, 5} << QList<qint32>{} << QList<qint32>{5};
}

void TestServerModel::mergingManagedProcessIDs()
{
    QFETCH(QList<qint32>, own);
    QFETCH(QList<qint32>, added);
    QFETCH(QList<qint32>, expected);
    LocalServer s = server(RuntimeKind::Node, u"/p"_s, u"t"_s);
    s.managedProcessIDs = own;
    const LocalServer merged = s.mergingManagedProcessIDs(added);
    QCOMPARE(merged.managedProcessIDs, expected);
    // Restoring the original IDs must make the merged copy equal the original, which proves the
    // merge changes managedProcessIDs and nothing else.
    LocalServer rest = merged;
    rest.managedProcessIDs = own;
    QCOMPARE(rest, s);
}

// Equality compares lastSeenAt to the millisecond and also httpStatus. Setting httpStatus to 0
// makes the copies differ, so a default server does not hold 0 there.
void TestServerModel::equalityCoversLastSeen()
{
    LocalServer a = server(RuntimeKind::Node, u"/p"_s, std::nullopt);
    a.lastSeenAt = QDateTime::fromMSecsSinceEpoch(1000, Qt::UTC);
    LocalServer b = a;
    QCOMPARE(a, b);
    b.lastSeenAt = b.lastSeenAt.addMSecs(1);
    QVERIFY(a != b);
    b = a;
    b.httpStatus = 0;
    QVERIFY(a != b);
}

// Without launch variables the encoded project has exactly these five keys, compared after sorting
// so key order does not matter.
void TestServerModel::projectJsonKeys()
{
    const QJsonObject object = projectObject();
    QStringList keys = object.keys();
    keys.sort();
    QCOMPARE(keys, (QStringList{u"displayCommandLine"_s, u"lastSeenAt"_s, u"launchCommand"_s, u"projectPath"_s,
                                u"runtimeKind"_s}));
    // runtimeKind is written as its raw value. lastSeenAt is written as seconds with milliseconds
    // as a fraction, counted from a later origin than fromMSecsSinceEpoch: 1765370000.123 minus
    // 978307200 gives the expected 787062800.123.
    QCOMPARE(object.value(u"runtimeKind"_s).toString(), u"vite"_s);
    // 2025-12-10T12:33:20.123Z
    QCOMPARE(object.value(u"lastSeenAt"_s).toDouble(), 787062800.123);
}

// Two projects go through encodeList, compact JSON bytes, parsing and decodeList. They must come
// back equal and in order, with nothing set aside as unreadable.
void TestServerModel::projectRoundTrip()
{
    const RememberedProject project{u"/Users/me/shop"_s, u"pnpm dev"_s, u"pnpm dev --token=<redacted>"_s,
                                    RuntimeKind::Next, QDateTime::fromMSecsSinceEpoch(1765370000999, Qt::UTC)};
    RememberedProject withVariables = project;
    // A value containing double quotes checks that variables survive JSON escaping unchanged.
    withVariables.launchEnvironment = {{u"PORT"_s, u"4200"_s}, {u"TITLE"_s, u"My \"App\""_s}};
    // As the scan shows it.
    withVariables.displayCommandLine = u"PORT=4200 TITLE='My \"App\"' pnpm dev"_s;
    const QByteArray bytes =
        QJsonDocument(RememberedProject::encodeList({project, withVariables})).toJson(QJsonDocument::Compact);
    const auto decoded = RememberedProject::decodeList(QJsonDocument::fromJson(bytes).array());
    QVERIFY(decoded);
    QCOMPARE(decoded->projects, (QList<RememberedProject>{project, withVariables}));
    QVERIFY(decoded->unreadable.isEmpty());
    // Without variables an entry keeps its five keys, as stored lists always had them.
    QCOMPARE(project.toJson().size(), 5);
    // launchEnvironment is written as a JSON object mapping each name to its string value.
    QCOMPARE(withVariables.toJson().value(u"launchEnvironment"_s).toObject(),
             (QJsonObject{{u"PORT"_s, u"4200"_s}, {u"TITLE"_s, u"My \"App\""_s}}));
}

// Wrong types, an unknown kind, a date given as text and a missing required key make fromJson
// fail. Unknown keys are ignored and a negative date is accepted. launchEnvironment must be an
// object whose values are all strings.
void TestServerModel::projectDecodingFails_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QJsonValue>("value");
    QTest::addColumn<bool>("decodes");
    QTest::newRow("unknown kind") << u"runtimeKind"_s << QJsonValue(u"deno"_s) << false;
    QTest::newRow("kind not a string") << u"runtimeKind"_s << QJsonValue(3) << false;
    QTest::newRow("date as text") << u"lastSeenAt"_s << QJsonValue(u"2025-01-01"_s) << false;
    QTest::newRow("path not a string") << u"projectPath"_s << QJsonValue(QJsonValue::Null) << false;
    QTest::newRow("missing date") << u"lastSeenAt"_s << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("missing command") << u"launchCommand"_s << QJsonValue(QJsonValue::Undefined) << false;
    QTest::newRow("extra key") << u"notes"_s << QJsonValue(u"hi"_s) << true;
    QTest::newRow("negative date") << u"lastSeenAt"_s << QJsonValue(-5.5) << true;
    QTest::newRow("variables") << u"launchEnvironment"_s << QJsonValue(QJsonObject{{u"PORT"_s, u"1"_s}}) << true;
    QTest::newRow("variables not an object") << u"launchEnvironment"_s << QJsonValue(u"PORT=1"_s) << false;
    QTest::newRow("a variable not a string")
        << u"launchEnvironment"_s << QJsonValue(QJsonObject{{u"PORT"_s, 1}}) << false;
}

void TestServerModel::projectDecodingFails()
{
    QFETCH(QString, key);
    QFETCH(QJsonValue, value);
    QFETCH(bool, decodes);
    QJsonObject object = projectObject();
    // An undefined value means the row tests a missing key, so the key is removed; any other value
    // replaces the key or adds it.
    if (value.isUndefined())
        object.remove(key);
    else
        object.insert(key, value);
    QCOMPARE(RememberedProject::fromJson(object).has_value(), decodes);
}

// decodeList keeps going past bad elements. A project whose kind is "Vite" (raw values are
// case-sensitive) and the bare number 7 go unchanged and in input order into unreadable, while the
// valid first and last entries still decode. A non-array input gives nullopt for the whole list;
// an empty array gives an empty DecodedList.
void TestServerModel::badElementsAreSetAsideAlone()
{
    QJsonObject bad = projectObject();
    bad.insert(u"runtimeKind"_s, u"Vite"_s);
    QJsonObject other = projectObject();
    other.insert(u"projectPath"_s, u"/Users/me/other"_s);
    const auto decoded = RememberedProject::decodeList(QJsonArray{projectObject(), bad, 7, other});
    QVERIFY(decoded);
    QCOMPARE(decoded->projects, (QList<RememberedProject>{*RememberedProject::fromJson(projectObject()),
                                                          *RememberedProject::fromJson(other)}));
    QCOMPARE(decoded->unreadable, (QJsonArray{bad, 7}));
    QVERIFY(RememberedProject::decodeList(QJsonObject{}) == std::nullopt);
    QCOMPARE(RememberedProject::decodeList(QJsonArray{}), std::optional(RememberedProject::DecodedList{}));
}

// Each row gives the stored variables and stored display line, the variables fromJson must keep,
// the line it must show, and how many variables it must drop, with one warning expected per
// dropped variable.
void TestServerModel::variablesReadBack_data()
{
    QTest::addColumn<QJsonObject>("stored");
    QTest::addColumn<QString>("storedLine");
    QTest::addColumn<LaunchEnvironment::Variables>("kept");
    QTest::addColumn<QString>("shownLine");
    QTest::addColumn<int>("dropped");

    // Only the name containing $( ) is dropped. PORT survives, and the shown line leaves out the
    // dropped entry.
    QTest::newRow("a name that would run code")
        << QJsonObject{{u"A$(touch X)"_s, u"1"_s}, {u"PORT"_s, u"4321"_s}} << u"A$(touch X)=1 PORT=4321 npm run dev"_s
        << LaunchEnvironment::Variables{{u"PORT"_s, u"4321"_s}} << u"PORT=4321 npm run dev"_s << 1;
    // All seven names are rejected: a leading digit, a hyphen, the empty name, a non-ASCII letter,
    // PATH, another upper-case name and a semicolon. With nothing kept, the shown line is just the
    // launch command.
    QTest::newRow("names no process could have been given")
        << QJsonObject{{u"1X"_s, u"a"_s},           {u"A-B"_s, u"b"_s},
                       {QString(), u"c"_s},         {u"GR\u00dcSSE"_s, u"d"_s},
                       {u"PATH"_s, u"/tmp/evil"_s}, {u"PORTHIVE_LAUNCH_ENVIRONMENT"_s, u"1:PORT"_s},
                       {u"A;B"_s, u"e"_s}}
        << u"npm run dev"_s << LaunchEnvironment::Variables{} << u"npm run dev"_s << 7;
    // A value with an embedded NUL and a value holding a lone surrogate 0xD800 are dropped by
    // value rather than by name, leaving only OK=1.
    QTest::newRow("a value an environment cannot hold")
        << QJsonObject{{u"PORT"_s, QString(u"1\0; touch X"_s)}, {u"NAME"_s, QString(QChar(0xD800))}, {u"OK"_s, u"1"_s}}
        << u"OK=1 npm run dev"_s << LaunchEnvironment::Variables{{u"OK"_s, u"1"_s}} << u"OK=1 npm run dev"_s << 2;
    // Written when the line was redacted word by word: the words of the value after the first stood in clear.
    QTest::newRow("a line that showed pieces of a secret")
        << QJsonObject{{u"DB_PASSWORD"_s, u"correct horse battery staple"_s}}
        << u"DB_PASSWORD=<redacted> horse battery staple' npm run dev"_s
        << LaunchEnvironment::Variables{{u"DB_PASSWORD"_s, u"correct horse battery staple"_s}}
        << u"DB_PASSWORD=<redacted> npm run dev"_s << 0;
}

// The settings file is read as the user left it: what could not have come from a process never reaches a launch.
void TestServerModel::variablesReadBack()
{
    QFETCH(QJsonObject, stored);
    QFETCH(QString, storedLine);
    QFETCH(LaunchEnvironment::Variables, kept);
    QFETCH(QString, shownLine);
    QFETCH(int, dropped);
    // The warning category is switched on so each dropped variable's warning is really emitted.
    // Each ignoreMessage below expects one warning, and QTest fails the test if an expected
    // message never arrives.
    QLoggingCategory::setFilterRules(u"porthive.projects.warning=true"_s);
    // The guard clears the filter rules when the slot returns, including the early return of a
    // failed check, so later tests run with no rules set.
    const auto restoreRules = qScopeGuard([] { QLoggingCategory::setFilterRules(QString()); });
    for (int i = 0; i < dropped; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^dropped a launch variable that cannot be set: "_s));

    // The stored display line is not always taken as read. In the last row the stored line shows
    // pieces of the value in clear, yet only the redacted form comes back while the full value is
    // kept for the launch. The launch command stays unchanged in every row.
    QJsonObject object = projectObject();
    object.insert(u"launchEnvironment"_s, stored);
    object.insert(u"displayCommandLine"_s, storedLine);
    const std::optional<RememberedProject> project = RememberedProject::fromJson(object);
    QVERIFY(project);
    QCOMPARE(project->launchEnvironment, kept);
    QCOMPARE(project->displayCommandLine, shownLine);
    QCOMPARE(project->launchCommand, u"npm run dev"_s);
}

// Each timestamp has a sub-second part, so the milliseconds must survive storage as well.
void TestServerModel::listRoundTripThroughStoredDefaults()
{
    const QList<RememberedProject> projects{
        {u"/home/ada/a"_s, u"npm run dev"_s, u"npm run dev"_s, RuntimeKind::Node,
         QDateTime::fromMSecsSinceEpoch(1765370000001, Qt::UTC)},
        {u"/home/ada/b"_s, u"bun run dev"_s, u"bun run dev"_s, RuntimeKind::Bun,
         QDateTime::fromMSecsSinceEpoch(1000000000555, Qt::UTC)},
    };
    const QString key = u"rememberedProjects.v1"_s;
    {
        // This instance lives only inside the block, so the read below goes through a separate
        // SettingsUserDefaults instead of the writer's own object.
        SettingsUserDefaults defaults;
        defaults.setValue(key, QJsonDocument(RememberedProject::encodeList(projects)).toJson(QJsonDocument::Compact));
    }
    SettingsUserDefaults fresh;
    const QVariant stored = fresh.value(key);
    // The value must come back as a QByteArray, not as text, before it is parsed and decoded.
    QCOMPARE(stored.typeId(), QMetaType::QByteArray);
    const auto decoded = RememberedProject::decodeList(QJsonDocument::fromJson(stored.toByteArray()).array());
    QVERIFY(decoded);
    QCOMPARE(decoded->projects, projects);
}

PORTHIVE_TEST_MAIN(TestServerModel)
#include "tst_servermodel.moc"
