/*
 * Presents the menu's servers and saved projects to QML as one flat list of header, server, group,
 * saved and disclosure rows, each with a key. Any store change, filter, expansion or clock change
 * calls refresh, which builds a MenuContentSnapshot and rows from it; apply then turns the old
 * rows into the new ones by key with removes, moves, inserts and dataChanged runs, so delegates
 * whose key stays survive. Invokable actions look a key up in the store at call time. m_viewStates
 * keeps per-key view state and loses a key's entry when its row is removed.
 */
#include "serverlistmodel.h"

#include "control/serverstore.h"
#include "platform/desktop/platformtexts.h"
#include "platform/system/clock.h"

#include <QDir>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace {

// A missing tint becomes a null QVariant so QML can tell no tint from a colour.
QVariantMap segmentMap(const RowAction& action)
{
    return {
        {u"symbol"_s, action.symbol},
        {u"help"_s, action.help},
        {u"accessibilityLabel"_s, action.accessibilityLabel},
        {u"accessibilityHint"_s, action.accessibilityHint},
        {u"destructive"_s, action.destructive},
        {u"tint"_s, action.tint.isValid() ? QVariant(action.tint) : QVariant()},
        {u"loading"_s, action.loading},
        {u"disabled"_s, action.disabled},
    };
}

QVariantMap accentBarMap(const AccentBarLook& look)
{
    return {{u"color"_s, look.color}, {u"visible"_s, look.visible}, {u"dimmed"_s, look.dimmed}};
}

RuntimeKind kindOf(const QString& raw)
{
    // An unknown raw kind from QML falls back to Node.
    return RuntimeKinds::fromRawValue(raw).value_or(RuntimeKind::Node);
}

} // namespace

// Reveal help text and home folder start from the platform text and the user's home, and setters
// can replace both.
ServerListModel::ServerListModel(QObject* parent)
    : QAbstractListModel(parent)
    , m_revealHelpText(PlatformTexts::revealInFileManager())
    , m_home(QDir::homePath())
{}

ServerListModel::~ServerListModel() = default;

int ServerListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invalid root has children.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QHash<int, QByteArray> ServerListModel::roleNames() const
{
    // The names QML reads each role under; a role missing here cannot be read from QML.
    return {
        {RowTypeRole, "rowType"},
        {KeyRole, "key"},
        {ShowsDividerRole, "showsDivider"},
        {StaggerIndexRole, "staggerIndex"},
        {TitleRole, "title"},
        {CountRole, "count"},
        {SecondaryAccentRole, "secondaryAccent"},
        {KindRole, "kind"},
        {PortTextRole, "portText"},
        {PausedRole, "paused"},
        {PendingTagRole, "pendingTag"},
        {PendingTagColorRole, "pendingTagColor"},
        {HasPendingRole, "hasPending"},
        {LiveRole, "live"},
        {HttpStatusRole, "httpStatus"},
        {ConnectionCountRole, "connectionCount"},
        {HasLogSessionRole, "hasLogSession"},
        {LogHelpTextRole, "logHelpText"},
        {LogPreviewTextRole, "logPreviewText"},
        {LocationTextRole, "locationText"},
        {DetailTooltipRole, "detailTooltip"},
        {OpenHelpRole, "openHelp"},
        {ActionsRole, "actions"},
        {SessionsTextRole, "sessionsText"},
        {SummaryTextRole, "summaryText"},
        {TooltipTextRole, "tooltipText"},
        {StatusTagTextRole, "statusTagText"},
        {StatusTagColorRole, "statusTagColor"},
        {StatusTagSpinningRole, "statusTagSpinning"},
        {CommandTextRole, "commandText"},
        {IsStartingRole, "isStarting"},
        {HiddenCountRole, "hiddenCount"},
        {IsExpandedRole, "isExpanded"},
        {BucketLabelRole, "bucketLabel"},
        {DisclosureTextRole, "disclosureText"},
        {DisclosureHintRole, "disclosureHint"},
        {ConfirmingRole, "confirming"},
    };
}

QVariant ServerListModel::data(const QModelIndex& index, int role) const
{
    // Rejects invalid indexes and indexes with a parent before m_rows is read.
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    return rowData(m_rows.at(index.row()), role);
}

QVariant ServerListModel::rowData(const ServerListRow& row, int role) const
{
    // Roles every row type answers come first; the rest are looked up per row type, and a role a
    // type does not use gives an empty QVariant.
    switch (role) {
    case RowTypeRole:
        switch (row.type) {
        case ServerListRow::Type::Header:
            return u"header"_s;
        case ServerListRow::Type::Server:
            return u"server"_s;
        case ServerListRow::Type::Group:
            return u"group"_s;
        case ServerListRow::Type::Saved:
            return u"saved"_s;
        case ServerListRow::Type::Disclosure:
            return u"disclosure"_s;
        }
        return {};
    case KeyRole:
        return row.key;
    case ConfirmingRole:
        // Read from m_viewStates, not the row, so setConfirming can change it without a rebuild.
        return m_viewStates.isConfirming(row.key);
    case ShowsDividerRole:
        return row.showsDivider;
    case StaggerIndexRole:
        return row.staggerIndex;
    default:
        break;
    }

    switch (row.type) {
    case ServerListRow::Type::Header:
        switch (role) {
        case TitleRole:
            return row.title;
        case CountRole:
            return row.count;
        case SecondaryAccentRole:
            return row.secondaryAccent;
        default:
            return {};
        }
    case ServerListRow::Type::Server: {
        // A server row is expected to hold at least one server; only the first is shown.
        const LocalServer& server = row.servers.constFirst();
        const ServerRowFacts& facts = row.serverFacts;
        switch (role) {
        case TitleRole:
            return ServerRowLogic::title(server);
        case KindRole:
            return RuntimeKinds::rawValue(server.runtimeKind);
        case PortTextRole:
            // Port 3000 gives ":3000".
            return QString(u":"_s + QString::number(server.port));
        case PausedRole:
            return server.isPaused;
        case PendingTagRole:
            return facts.pending ? ServerRowLogic::pendingTagText(*facts.pending) : QString();
        case PendingTagColorRole:
            return facts.pending ? ServerRowLogic::pendingTagColor(*facts.pending) : QColor(Qt::transparent);
        case HasPendingRole:
            return facts.pending.has_value();
        case LiveRole:
            return ServerRowLogic::isLive(server, facts);
        case HttpStatusRole:
            // -1 stands for no HTTP status, since QML cannot read an empty optional.
            return server.httpStatus ? int(*server.httpStatus) : -1;
        case ConnectionCountRole:
            return int(server.activeConnectionCount);
        case HasLogSessionRole:
            return ServerRowLogic::makeLogSelection(server, facts).has_value();
        case LogHelpTextRole:
            return ServerRowLogic::logHelpText(server, facts);
        case LogPreviewTextRole:
            return ServerRowLogic::logPreviewText(server, facts);
        case LocationTextRole:
            return ServerRowLogic::shownLocationText(server);
        case DetailTooltipRole:
            return ServerRowLogic::detailTooltip(server, facts, m_home);
        case OpenHelpRole:
            return ServerRowLogic::openHelpText(server);
        case ActionsRole: {
            const ServerRowLogic::Actions actions = ServerRowLogic::actions(server, facts, m_revealHelpText);
            QVariantMap map{
                {u"pauseResume"_s, segmentMap(actions.pauseResume)}, {u"restart"_s, segmentMap(actions.restart)},
                {u"showOutput"_s, segmentMap(actions.showOutput)},   {u"forceKill"_s, segmentMap(actions.forceKill)},
                {u"hasReveal"_s, actions.reveal.has_value()},
            };
            // The reveal entry is always present, a default action when there is none, so QML
            // reads it and checks hasReveal.
            map.insert(u"reveal"_s, segmentMap(actions.reveal.value_or(RowAction{})));
            return map;
        }
        default:
            return {};
        }
    }
    case ServerListRow::Type::Group:
        switch (role) {
        case KindRole:
            // A group row reports the agent-browser kind and name whatever servers it holds.
            return RuntimeKinds::rawValue(RuntimeKind::AgentBrowser);
        case TitleRole:
            return RuntimeKinds::displayName(RuntimeKind::AgentBrowser);
        case SessionsTextRole:
            return AgentBrowserGroupLogic::sessionsText(row.servers);
        case SummaryTextRole:
            return AgentBrowserGroupLogic::summaryText(row.servers);
        case TooltipTextRole:
            return AgentBrowserGroupLogic::tooltipText(row.servers);
        default:
            return {};
        }
    case ServerListRow::Type::Saved: {
        const SavedRowFacts& facts = row.savedFacts;
        switch (role) {
        case TitleRole:
            return SavedRowLogic::title(row.project);
        case KindRole:
            return RuntimeKinds::rawValue(row.project.runtimeKind);
        case StatusTagTextRole: {
            // Each tag role recomputes the tag from the same facts, so text, colour and spinning
            // agree.
            const auto tag = SavedRowLogic::statusTag(facts);
            return tag ? tag->text : QString();
        }
        case StatusTagColorRole: {
            const auto tag = SavedRowLogic::statusTag(facts);
            return tag ? tag->color : QColor(Qt::transparent);
        }
        case StatusTagSpinningRole: {
            const auto tag = SavedRowLogic::statusTag(facts);
            return tag && tag->spinning;
        }
        case CommandTextRole:
            return SavedRowLogic::commandText(row.project, row.showsDisambiguation);
        case HasLogSessionRole:
            return facts.session.has_value();
        case LogHelpTextRole:
            return SavedRowLogic::logHelpText(facts);
        case LogPreviewTextRole:
            return SavedRowLogic::logStatusText(facts);
        case TooltipTextRole:
            return SavedRowLogic::rowTooltip(row.project, facts, m_home);
        case IsStartingRole:
            return facts.isStarting;
        case ActionsRole: {
            const SavedRowLogic::Actions actions = SavedRowLogic::actions(facts, m_revealHelpText);
            return QVariantMap{
                {u"start"_s, segmentMap(actions.start)},
                {u"showOutput"_s, segmentMap(actions.showOutput)},
                {u"reveal"_s, segmentMap(actions.reveal)},
                {u"forget"_s, segmentMap(actions.forget)},
            };
        }
        default:
            return {};
        }
    }
    case ServerListRow::Type::Disclosure:
        switch (role) {
        case HiddenCountRole:
            return row.hiddenCount;
        case IsExpandedRole:
            return row.isExpanded;
        case BucketLabelRole:
            return row.bucketLabel;
        case DisclosureTextRole:
            // With 4 hidden rows the collapsed text is "Show 4 more".
            return row.isExpanded ? u"Show less"_s
                                  : QString(u"Show "_s + QString::number(row.hiddenCount) + u" more"_s);
        case DisclosureHintRole:
            return row.isExpanded ? u"Collapse this saved-project section"_s
                                  : u"Show every saved project in this section"_s;
        default:
            return {};
        }
    }
    return {};
}

void ServerListModel::classBegin()
{
    // Under QML construction, refresh is held back until componentComplete, so properties set in
    // between cause no rebuilds.
    m_complete = false;
}

void ServerListModel::componentComplete()
{
    m_complete = true;
    // The first real build, once every property from QML is in place.
    refresh();
}

void ServerListModel::setStore(ServerStore* store)
{
    if (m_store == store)
        return;
    // Only this model's own connections, tracked in m_storeConnections, are dropped.
    for (const QMetaObject::Connection& connection : std::as_const(m_storeConnections))
        disconnect(connection);
    m_storeConnections.clear();
    m_store = store;
    if (store) {
        // Everything a row or the sections read; the refresh state too, so that the date sections follow the
        // clock at least once per poll.
        for (auto changed :
             {&ServerStore::serversChanged, &ServerStore::savedProjectsChanged, &ServerStore::refreshStateChanged,
              &ServerStore::pendingServerActionsChanged, &ServerStore::pendingProjectActionsChanged,
              &ServerStore::projectErrorsChanged, &ServerStore::logSessionsByProjectPathChanged,
              &ServerStore::logPreviewsByProjectPathChanged})
            m_storeConnections.append(connect(store, changed, this, &ServerListModel::refresh));
        // A refresh also runs when the store object is destroyed.
        m_storeConnections.append(connect(store, &QObject::destroyed, this, &ServerListModel::refresh));
    }
    Q_EMIT storeChanged();
    // Refreshes even for a null store, which empties the list.
    refresh();
}

void ServerListModel::setGroupAgentBrowserSessions(bool group)
{
    if (m_groupAgentBrowserSessions == group)
        return;
    m_groupAgentBrowserSessions = group;
    Q_EMIT groupAgentBrowserSessionsChanged();
    refresh();
}

void ServerListModel::setRuntimeFilter(const QString& kind)
{
    if (m_runtimeFilter == kind)
        return;
    m_runtimeFilter = kind;
    Q_EMIT runtimeFilterChanged();
    refresh();
}

void ServerListModel::setExpandedSavedBucketIDs(const QStringList& labels)
{
    if (m_expandedSavedBucketIDs == labels)
        return;
    m_expandedSavedBucketIDs = labels;
    Q_EMIT expandedSavedBucketIDsChanged();
    // Labels are compared as an ordered list, so a reordering alone still refreshes.
    refresh();
}

void ServerListModel::setAvailableHeight(qreal height)
{
    // A height change alters listHeight but not the rows, so contentChanged is emitted without a
    // refresh.
    if (qFuzzyCompare(m_availableHeight, height))
        return;
    m_availableHeight = height;
    Q_EMIT availableHeightChanged();
    Q_EMIT contentChanged();
}

void ServerListModel::setRevealHelpText(const QString& text)
{
    if (m_revealHelpText == text)
        return;
    m_revealHelpText = text;
    Q_EMIT revealHelpTextChanged();
    // Only the actions maps use this text, so rows report ActionsRole alone.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {ActionsRole});
}

void ServerListModel::setClock(const Clock* clock)
{
    // A null clock makes makeInput use the shared system clock.
    m_clock = clock;
    refresh();
}

void ServerListModel::setHomePath(const QString& home)
{
    m_home = home;
    // m_home feeds only the two tooltip roles, so those are the roles reported.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), {DetailTooltipRole, TooltipTextRole});
}

QStringList ServerListModel::filterKinds() const
{
    QStringList kinds;
    // Both filter lists come from the current snapshot, so they change only after a refresh.
    for (RuntimeKind kind : m_snapshot.filterKinds)
        kinds.append(RuntimeKinds::rawValue(kind));
    return kinds;
}

QVariantList ServerListModel::filterChoices() const
{
    QVariantList choices;
    for (RuntimeKind kind : m_snapshot.filterKinds)
        choices.append(
            QVariantMap{{u"kind"_s, RuntimeKinds::rawValue(kind)}, {u"label"_s, RuntimeKinds::displayName(kind)}});
    return choices;
}

QString ServerListModel::activeFilter() const
{
    // Empty when no filter is active.
    return m_snapshot.activeFilter ? RuntimeKinds::rawValue(*m_snapshot.activeFilter) : QString();
}

QString ServerListModel::filterEmptyText() const
{
    // With no active filter the text reads "No matching servers".
    const QString label = m_snapshot.activeFilter ? RuntimeKinds::displayName(*m_snapshot.activeFilter) : u"matching"_s;
    return u"No "_s + label + u" servers"_s;
}

qreal ServerListModel::listHeight() const
{
    return MenuContent::listHeight(m_snapshot, m_availableHeight);
}

MenuContentInput ServerListModel::makeInput() const
{
    MenuContentInput input;
    if (m_store) {
        input.servers = m_store->servers();
        input.savedProjects = m_store->savedProjects();
        // A project path with an error or a pending action is pinned.
        for (auto it = m_store->projectErrors().cbegin(); it != m_store->projectErrors().cend(); ++it)
            input.pinnedProjectPaths.insert(it.key());
        for (auto it = m_store->pendingProjectActions().cbegin(); it != m_store->pendingProjectActions().cend(); ++it)
            input.pinnedProjectPaths.insert(it.key());
    }
    input.groupAgentBrowserSessions = m_groupAgentBrowserSessions;
    // An empty or unknown filter string gives no filter value.
    input.runtimeFilter = RuntimeKinds::fromRawValue(m_runtimeFilter);
    input.expandedSavedBucketIDs = QSet<QString>(m_expandedSavedBucketIDs.cbegin(), m_expandedSavedBucketIDs.cend());
    // An injected clock wins; otherwise the shared system clock gives the time.
    input.now = (m_clock ? *m_clock : static_cast<const Clock&>(SystemClock::shared())).now();
    return input;
}

void ServerListModel::refresh()
{
    // Does nothing until componentComplete has run.
    if (!m_complete)
        return;
    MenuContentSnapshot snapshot = MenuContent::makeSnapshot(makeInput());
    // With no store the row list is empty, so apply removes every row.
    QList<ServerListRow> rows = m_store ? makeListRows(snapshot, *m_store) : QList<ServerListRow>{};
    // The snapshot is compared before it is replaced, so contentChanged fires only when sections
    // or filters differ; the rows are applied either way.
    const bool changed = !(snapshot == m_snapshot);
    m_snapshot = std::move(snapshot);
    apply(std::move(rows));
    if (changed)
        Q_EMIT contentChanged();
    // isScanningChanged follows the store's Refreshing state and fires only on a change.
    const bool scanning = m_store && m_store->refreshState().kind == RefreshState::Kind::Refreshing;
    if (scanning != m_isScanning) {
        m_isScanning = scanning;
        Q_EMIT isScanningChanged();
    }
}

void ServerListModel::apply(QList<ServerListRow> rows)
{
    QSet<QString> newKeys;
    for (const ServerListRow& row : rows)
        newKeys.insert(row.key);
    // Removals go first, so every remaining key is also in the new list and moveCommon sees the
    // same keys in both orders.
    removeMissing(newKeys);

    QSet<QString> oldKeys;
    for (const ServerListRow& row : std::as_const(m_rows))
        oldKeys.insert(row.key);
    // The common keys in new order; new keys are left out so they can be inserted after the moves.
    QStringList commonTarget;
    for (const ServerListRow& row : rows) {
        if (oldKeys.contains(row.key))
            commonTarget.append(row.key);
    }
    moveCommon(commonTarget);
    // Inserting after the moves lets insertNew compare the lists position by position.
    insertNew(rows);

    // Now every key sits where the new list has it; rows whose content differs report it, in runs.
    Q_ASSERT(m_rows.size() == rows.size());
    qsizetype runStart = -1;
    // Running i up to rows.size() flushes a run that reaches the last row. Example: rows 1, 2 and
    // 4 differing give dataChanged for 1..2 and 4..4, with no role list, so every role is re-read.
    for (qsizetype i = 0; i <= rows.size(); ++i) {
        const bool differs = i < rows.size() && !(m_rows.at(i) == rows.at(i));
        if (differs) {
            m_rows[i] = rows.at(i);
            if (runStart < 0)
                runStart = i;
        } else if (runStart >= 0) {
            Q_EMIT dataChanged(index(int(runStart)), index(int(i - 1)));
            runStart = -1;
        }
    }
}

void ServerListModel::removeMissing(const QSet<QString>& kept)
{
    // From the bottom up, one signal per run of neighbours.
    qsizetype i = m_rows.size() - 1;
    while (i >= 0) {
        if (kept.contains(m_rows.at(i).key)) {
            --i;
            continue;
        }
        qsizetype first = i;
        // Widens upward over neighbouring rows that also go; removing rows 5, 4 and 1 gives one
        // signal for 4..5 and one for 1.
        while (first > 0 && !kept.contains(m_rows.at(first - 1).key))
            --first;
        beginRemoveRows({}, int(first), int(i));
        for (qsizetype gone = first; gone <= i; ++gone)
            m_viewStates.remove(m_rows.at(gone).key);
        m_rows.remove(first, i - first + 1);
        endRemoveRows();
        // Working upward keeps the indexes of rows not yet visited valid.
        i = first - 1;
    }
}

void ServerListModel::moveCommon(const QStringList& target)
{
    // The rows that keep their relative order form the longest increasing run of target positions; only the
    // others move, each to just after the row that precedes it in the target.
    Q_ASSERT(target.size() == m_rows.size());
    QHash<QString, qsizetype> targetPosition;
    for (qsizetype i = 0; i < target.size(); ++i)
        targetPosition.insert(target.at(i), i);
    const qsizetype n = m_rows.size();
    QList<qsizetype> sequence(n);
    for (qsizetype i = 0; i < n; ++i)
        sequence[i] = targetPosition.value(m_rows.at(i).key);

    // Patience sorting with back links.
    QList<qsizetype> tails;
    QList<qsizetype> tailIndex;
    QList<qsizetype> previous(n, -1);
    for (qsizetype i = 0; i < n; ++i) {
        // lower_bound keeps the run strictly increasing: tails[k] is the smallest last value of a
        // run of length k + 1 and tailIndex the row holding it.
        const auto at = std::lower_bound(tails.begin(), tails.end(), sequence.at(i));
        const qsizetype length = at - tails.begin();
        if (length > 0)
            previous[i] = tailIndex.at(length - 1);
        if (at == tails.end()) {
            tails.append(sequence.at(i));
            tailIndex.append(i);
        } else {
            *at = sequence.at(i);
            tailIndex[length] = i;
        }
    }
    QSet<QString> stable;
    // Walks the back links from the end of the longest run. Example: rows A, B, C, D with target
    // B, C, A, D give sequence 2, 0, 1, 3; the longest run is 0, 1, 3, so B, C and D stay and only
    // A moves.
    for (qsizetype i = tailIndex.isEmpty() ? -1 : tailIndex.constLast(); i >= 0; i = previous.at(i))
        stable.insert(m_rows.at(i).key);

    for (qsizetype t = 0; t < target.size(); ++t) {
        if (stable.contains(target.at(t)))
            continue;
        // Targets are visited in order, so the previous target key already sits in its final
        // place.
        const qsizetype from = rowOf(target.at(t));
        const qsizetype after = t == 0 ? -1 : rowOf(target.at(t - 1));
        // The position the row takes once it has left its own.
        const qsizetype to = from > after ? after + 1 : after;
        if (from == to)
            continue;
        // Qt counts the destination before the move, so a move down names the row after the place.
        beginMoveRows({}, int(from), int(from), {}, int(from < to ? to + 1 : to));
        m_rows.move(from, to);
        endMoveRows();
    }
}

void ServerListModel::insertNew(const QList<ServerListRow>& rows)
{
    qsizetype i = 0;
    while (i < rows.size()) {
        // Rows that already match at this index are skipped.
        if (i < m_rows.size() && m_rows.at(i).key == rows.at(i).key) {
            ++i;
            continue;
        }
        // The keys that are new here run until the row that is already present at this place.
        const QString present = i < m_rows.size() ? m_rows.at(i).key : QString();
        qsizetype last = i;
        // With no existing row left here, the run goes to the end of the new list. Example:
        // current A, C and new A, B, X, C, D insert B and X at 1..2, then D at 4.
        while (last + 1 < rows.size() && (present.isNull() || rows.at(last + 1).key != present))
            ++last;
        beginInsertRows({}, int(i), int(last));
        for (qsizetype k = i; k <= last; ++k)
            m_rows.insert(k, rows.at(k));
        endInsertRows();
        // Continues past the inserted run, which now lines up with the new list.
        i = last + 1;
    }
}

qsizetype ServerListModel::rowOf(const QString& key) const
{
    for (qsizetype i = 0; i < m_rows.size(); ++i) {
        if (m_rows.at(i).key == key)
            return i;
    }
    // -1 for a key not in the list.
    return -1;
}

std::optional<LocalServer> ServerListModel::currentServer(const QString& key) const
{
    if (!m_store)
        return std::nullopt;
    // Looked up in the store's list at call time, so an action on a row whose server has gone does
    // nothing.
    for (const LocalServer& server : m_store->servers()) {
        if (server.id() == key)
            return server;
    }
    return std::nullopt;
}

std::optional<RememberedProject> ServerListModel::currentProject(const QString& path) const
{
    if (!m_store)
        return std::nullopt;
    for (const RememberedProject& project : m_store->savedProjects()) {
        // Saved projects are matched by projectPath, the key saved-row actions receive.
        if (project.projectPath == path)
            return project;
    }
    return std::nullopt;
}

void ServerListModel::openServer(const QString& key)
{
    // A found server implies a store, so m_store is used without another check.
    if (const auto server = currentServer(key))
        m_store->openServerURL(*server);
}

void ServerListModel::pauseOrResumeServer(const QString& key)
{
    const auto server = currentServer(key);
    if (!server)
        return;
    // Follows the server's paused state now, not what the row last showed.
    if (server->isPaused)
        m_store->resumeServer(*server);
    else
        m_store->pauseServer(*server);
}

void ServerListModel::restartServer(const QString& key)
{
    if (const auto server = currentServer(key))
        m_store->restartServer(*server);
}

void ServerListModel::revealServer(const QString& key)
{
    if (const auto server = currentServer(key))
        m_store->revealServerProject(*server);
}

void ServerListModel::forceKillServer(const QString& key)
{
    if (const auto server = currentServer(key))
        m_store->forceTerminateServer(*server);
}

QVariant ServerListModel::serverLogSelection(const QString& key) const
{
    const auto server = currentServer(key);
    if (!server)
        return {};
    // Facts are rebuilt from the store rather than read from the row, so the selection matches the
    // store at call time.
    const ServerRowFacts facts =
        ServerRowFacts::of(*server, m_store->pendingServerActions(), m_store->logSessionsByProjectPath(),
                           m_store->logPreviewsByProjectPath());
    const std::optional<LogSelection> selection = ServerRowLogic::makeLogSelection(*server, facts);
    return selection ? QVariant::fromValue(*selection) : QVariant();
}

void ServerListModel::refreshServerPreview(const QString& key)
{
    const auto server = currentServer(key);
    // Only a server with a project path that has a log session gets a preview refresh.
    if (!server || !server->projectPath || !m_store->logSessionsByProjectPath().contains(*server->projectPath))
        return;
    m_store->refreshLogPreview(*server->projectPath);
}

void ServerListModel::openAgentBrowserGroup()
{
    if (!m_store)
        return;
    QList<LocalServer> sessions;
    // Sorted first, so primaryServer chooses among agent-browser sessions in the menu's running
    // order.
    for (const LocalServer& server : MenuContent::sortRunningServers(m_store->servers())) {
        if (server.runtimeKind == RuntimeKind::AgentBrowser)
            sessions.append(server);
    }
    if (const auto primary = AgentBrowserGroupLogic::primaryServer(sessions))
        m_store->openServerURL(*primary);
}

void ServerListModel::startProject(const QString& path)
{
    if (const auto project = currentProject(path))
        m_store->startRememberedProject(*project);
}

void ServerListModel::revealProject(const QString& path)
{
    if (const auto project = currentProject(path))
        m_store->revealRememberedProject(*project);
}

void ServerListModel::forgetProject(const QString& path)
{
    if (const auto project = currentProject(path))
        m_store->forgetRememberedProject(*project, true);
}

QVariant ServerListModel::projectLogSelection(const QString& path) const
{
    const auto project = currentProject(path);
    if (!project)
        return {};
    const SavedRowFacts facts =
        SavedRowFacts::of(*project, m_store->pendingProjectActions(), m_store->projectErrors(),
                          m_store->logSessionsByProjectPath(), m_store->logPreviewsByProjectPath());
    const std::optional<LogSelection> selection = SavedRowLogic::makeLogSelection(*project, facts);
    return selection ? QVariant::fromValue(*selection) : QVariant();
}

void ServerListModel::refreshProjectPreview(const QString& path)
{
    // currentProject returns nothing without a store, which guards the m_store use that follows.
    if (currentProject(path) && m_store->logSessionsByProjectPath().contains(path))
        m_store->refreshLogPreview(path);
}

QColor ServerListModel::serverRowBackground(const QString& kind, bool paused, bool hovering, bool confirming) const
{
    // Colours take raw kind strings from QML; kindOf maps them back.
    return ServerRowLogic::rowBackground(kindOf(kind), paused, hovering, confirming);
}

QVariantMap ServerListModel::serverAccentBar(const QString& kind, bool live, bool hovering, bool confirming) const
{
    return accentBarMap(ServerRowLogic::accentBar(kindOf(kind), live, hovering, confirming));
}

QColor ServerListModel::groupRowBackground(bool hovering) const
{
    return AgentBrowserGroupLogic::background(hovering);
}

QVariantMap ServerListModel::groupAccentBar(bool hovering) const
{
    return accentBarMap(AgentBrowserGroupLogic::accentBar(hovering));
}

QColor ServerListModel::savedRowBackground(bool hovering, bool confirming, const QColor& primaryInk) const
{
    return SavedRowLogic::rowBackground(hovering, confirming, primaryInk);
}

QVariantMap ServerListModel::savedAccentBar(const QString& kind, bool hovering, bool confirming) const
{
    return accentBarMap(SavedRowLogic::accentBar(kindOf(kind), hovering, confirming));
}

bool ServerListModel::isServerRevealed(bool hovering, bool confirming, bool hasPending) const
{
    return ServerRowLogic::isRevealed(hovering, confirming, hasPending);
}

bool ServerListModel::savedControlsShown(bool hovering, bool confirming, bool isStarting) const
{
    return SavedRowLogic::controlsShown(hovering, confirming, isStarting);
}

void ServerListModel::setSwapGuardInterval(int milliseconds)
{
    // Emits only when m_viewStates reports the value changed.
    if (m_viewStates.setGuardInterval(std::chrono::milliseconds(milliseconds)))
        Q_EMIT swapGuardIntervalChanged();
}

void ServerListModel::setSwapGuardDistance(int pixels)
{
    if (m_viewStates.setGuardDistance(pixels))
        Q_EMIT swapGuardDistanceChanged();
}

bool ServerListModel::hasAppeared(const QString& key) const
{
    return m_viewStates.hasAppeared(key);
}

void ServerListModel::markAppeared(const QString& key)
{
    // A key is marked only while its row exists, so removed rows leave no state behind.
    if (rowOf(key) >= 0)
        m_viewStates.markAppeared(key);
}

void ServerListModel::setConfirming(const QString& key, bool confirming)
{
    const qsizetype row = rowOf(key);
    // ConfirmingRole is reported for that row only when the state actually changed.
    if (row >= 0 && m_viewStates.setConfirming(key, confirming))
        Q_EMIT dataChanged(index(int(row)), index(int(row)), {ConfirmingRole});
}

bool ServerListModel::acceptActionPress(const QString& key, QPointF point)
{
    // A press for a key with no row is accepted; otherwise m_viewStates decides.
    return rowOf(key) < 0 || m_viewStates.acceptPress(key, point);
}
