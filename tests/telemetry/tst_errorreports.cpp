#include "control/actionerror.h"
#include "platform/storage/jsonsettingsfile.h"
#include "platform/updates/bundleinfo.h"
#include "support/recordingtelemetryclient.h"
#include "support/testhome.h"
#include "telemetry/sentrydsn.h"
#include "telemetry/sentrysdk.h"
#include "telemetry/sentrytelemetryclient.h"

#include <QTest>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(TelemetryOperation)
Q_DECLARE_METATYPE(TelemetryProperties)

namespace {

// Builds error values for the table rows.
using ErrorFactory = std::function<void()>;

BundleInfo::Values withValue(BundleInfo::Values values, const QString& key, const QVariant& value)
{
    if (value.isValid())
        values.insert(key, value.toString());
    return values;
}

} // namespace

Q_DECLARE_METATYPE(ErrorFactory)

class TestErrorReports : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();
    void operationNames();
    void configuration_data();
    void configuration();
    void clientFromBundle_data();
    void clientFromBundle();
    void sharedClientStartsDisabled();
    void dsn_data();
    void dsn();
    void context_data();
    void context();
    void processActionFailure_data();
    void processActionFailure();
    void settingsProblems();
    void scrubRedactsEveryText();
    void scrubDropsStacksOfOwnReports_data();
    void scrubDropsStacksOfOwnReports();
};

void TestErrorReports::cleanup()
{
    setSharedTelemetryClient(nullptr);
}

void TestErrorReports::operationNames()
{
    const QList<std::pair<TelemetryOperation, QString>> names{
        {TelemetryOperation::DetectorRefresh, u"detector.refresh"_s},
        {TelemetryOperation::LaunchAtLoginDefaultEnable, u"launch_at_login.default_enable"_s},
        {TelemetryOperation::LaunchAtLoginUpdate, u"launch_at_login.update"_s},
        {TelemetryOperation::ProjectReveal, u"project.reveal"_s},
        {TelemetryOperation::ServerOpen, u"server.open"_s},
        {TelemetryOperation::ServerForceTerminate, u"server.force_terminate"_s},
        {TelemetryOperation::ServerPause, u"server.pause"_s},
        {TelemetryOperation::ServerRevealProject, u"server.reveal_project"_s},
        {TelemetryOperation::ServerResume, u"server.resume"_s},
        {TelemetryOperation::ServerRestart, u"server.restart"_s},
        {TelemetryOperation::ProjectStart, u"project.start"_s},
        {TelemetryOperation::SettingsRead, u"settings.read"_s},
        {TelemetryOperation::SettingsWrite, u"settings.write"_s},
    };
    for (const auto& [operation, name] : names)
        QCOMPARE(TelemetryOperations::name(operation), name);
}

void TestErrorReports::configuration_data()
{
    QTest::addColumn<QVariant>("dsn");
    QTest::addColumn<QVariant>("environment");
    QTest::addColumn<QVariant>("identifier");
    QTest::addColumn<QVariant>("version");
    QTest::addColumn<QVariant>("build");
    QTest::addColumn<bool>("configured");
    QTest::addColumn<QString>("expectedDsn");
    QTest::addColumn<QString>("expectedEnvironment");
    QTest::addColumn<QString>("expectedRelease");
    QTest::addColumn<QString>("expectedDist");

    const QVariant absent;
    const QVariant dsn(u"https://pub@o1.ingest.example.test/12"_s);
    const QString d = dsn.toString();
    QTest::newRow("no dsn") << absent << absent << absent << absent << absent << false << QString() << QString()
                            << QString() << QString();
    QTest::newRow("blank dsn") << QVariant(u" \n\t"_s) << absent << absent << absent << absent << false << QString()
                               << QString() << QString() << QString();
    QTest::newRow("unexpanded dsn") << QVariant(u" $(SENTRY_DSN)"_s) << absent << absent << absent << absent << false
                                    << QString() << QString() << QString() << QString();
    QTest::newRow("non-http dsn") << QVariant(u"ftp://pub@o1.example.test/12"_s) << absent << absent << absent << absent
                                  << false << QString() << QString() << QString() << QString();
    QTest::newRow("upper-case scheme") << QVariant(u"HTTPS://pub@o1.example.test/12"_s) << absent << absent << absent
                                       << absent << false << QString() << QString() << QString() << QString();
    QTest::newRow("defaults") << dsn << absent << absent << absent << absent << true << d << u"development"_s
                              << u"com.vemo.porthive@0.0.0+0"_s << u"0"_s;
    QTest::newRow("trimmed dsn and environment")
        << QVariant(u"  "_s + d + u"\n"_s) << QVariant(u"  staging \n"_s) << absent << absent << absent << true << d
        << u"staging"_s << u"com.vemo.porthive@0.0.0+0"_s << u"0"_s;
    QTest::newRow("unexpanded environment") << dsn << QVariant(u"$(SENTRY_ENV)"_s) << absent << absent << absent << true
                                            << d << u"development"_s << u"com.vemo.porthive@0.0.0+0"_s << u"0"_s;
    QTest::newRow("blank versions") << dsn << absent << QVariant(u" "_s) << QVariant(QString()) << QVariant(u" "_s)
                                    << true << d << u"development"_s << u"com.vemo.porthive@0.0.0+0"_s << u"0"_s;
    QTest::newRow("versions") << dsn << QVariant(u"production"_s) << QVariant(u"org.example.hive"_s)
                              << QVariant(u" 1.2.3 "_s) << QVariant(u"45"_s) << true << d << u"production"_s
                              << u"org.example.hive@1.2.3+45"_s << u"45"_s;
}

void TestErrorReports::configuration()
{
    QFETCH(QVariant, dsn);
    QFETCH(QVariant, environment);
    QFETCH(QVariant, identifier);
    QFETCH(QVariant, version);
    QFETCH(QVariant, build);
    QFETCH(bool, configured);

    BundleInfo::Values values;
    values = withValue(values, u"PorthiveSentryDSN"_s, dsn);
    values = withValue(values, u"PorthiveSentryEnvironment"_s, environment);
    values = withValue(values, u"CFBundleIdentifier"_s, identifier);
    values = withValue(values, u"CFBundleShortVersionString"_s, version);
    values = withValue(values, u"CFBundleVersion"_s, build);
    const std::optional<SentryTelemetryConfiguration> configuration =
        SentryTelemetryConfiguration::fromBundle(BundleInfo(values));
    QCOMPARE(configuration.has_value(), configured);
    if (!configuration)
        return;
    QFETCH(QString, expectedDsn);
    QFETCH(QString, expectedEnvironment);
    QFETCH(QString, expectedRelease);
    QFETCH(QString, expectedDist);
    QCOMPARE(*configuration,
             (SentryTelemetryConfiguration{expectedDsn, expectedEnvironment, expectedRelease, expectedDist}));
}

void TestErrorReports::clientFromBundle_data()
{
    QTest::addColumn<QVariant>("dsn");
    QTest::addColumn<bool>("enabled");
    QTest::newRow("absent") << QVariant() << false;
    QTest::newRow("unexpanded") << QVariant(u"$(SENTRY_DSN)"_s) << false;
    QTest::newRow("begins with http but does not parse") << QVariant(u"http://o1.example.test/12"_s) << false;
    QTest::newRow("no project") << QVariant(u"https://pub@o1.example.test/"_s) << false;
    QTest::newRow("usable") << QVariant(u"https://pub@o1.example.test/12"_s) << true;
}

void TestErrorReports::clientFromBundle()
{
    QFETCH(QVariant, dsn);
    QFETCH(bool, enabled);
    const BundleInfo bundle(withValue({}, u"PorthiveSentryDSN"_s, dsn));
    const std::unique_ptr<TelemetryClient> client = SentryTelemetryClient::fromBundle(bundle);
    QCOMPARE(dynamic_cast<SentryTelemetryClient*>(client.get()) != nullptr, enabled);
    QCOMPARE(dynamic_cast<DisabledTelemetryClient*>(client.get()) != nullptr, !enabled);

    SentryTelemetryClient::bootstrap(bundle);
    QCOMPARE(dynamic_cast<SentryTelemetryClient*>(&sharedTelemetryClient()) != nullptr, enabled);
}

void TestErrorReports::sharedClientStartsDisabled()
{
    QVERIFY(dynamic_cast<DisabledTelemetryClient*>(&sharedTelemetryClient()));
    RecordingTelemetryClient* recorder = RecordingTelemetryClient::installShared();
    QCOMPARE(&sharedTelemetryClient(), recorder);
    setSharedTelemetryClient(nullptr);
    QVERIFY(dynamic_cast<DisabledTelemetryClient*>(&sharedTelemetryClient()));
}

void TestErrorReports::dsn_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("envelopeUrl");
    QTest::addColumn<QString>("auth");

    QTest::newRow("plain") << u"https://pub@o1.ingest.example.test/12"_s
                           << u"https://o1.ingest.example.test/api/12/envelope/"_s
                           << u"Sentry sentry_version=7, sentry_client=porthive.telemetry/1.0, sentry_key=pub"_s;
    QTest::newRow("port and path")
        << u"http://pub@127.0.0.1:9000/relay/sentry/7"_s << u"http://127.0.0.1:9000/relay/sentry/api/7/envelope/"_s
        << u"Sentry sentry_version=7, sentry_client=porthive.telemetry/1.0, sentry_key=pub"_s;
    QTest::newRow("secret") << u"https://pub:sec@h.example.test/3"_s << u"https://h.example.test/api/3/envelope/"_s
                            << u"Sentry sentry_version=7, sentry_client=porthive.telemetry/1.0, sentry_key=pub, "
                               u"sentry_secret=sec"_s;
    QTest::newRow("trailing slash")
        << u"https://pub@h.example.test/3/"_s << u"https://h.example.test/api/3/envelope/"_s
        << u"Sentry sentry_version=7, sentry_client=porthive.telemetry/1.0, sentry_key=pub"_s;
    QTest::newRow("no key") << u"https://h.example.test/3"_s << QString() << QString();
    QTest::newRow("no project") << u"https://pub@h.example.test"_s << QString() << QString();
    QTest::newRow("other scheme") << u"ftp://pub@h.example.test/3"_s << QString() << QString();
    QTest::newRow("query") << u"https://pub@h.example.test/3?x=1"_s << QString() << QString();
    QTest::newRow("not a url") << u"pub at host"_s << QString() << QString();
    QTest::newRow("empty") << QString() << QString() << QString();
}

void TestErrorReports::dsn()
{
    QFETCH(QString, text);
    QFETCH(QString, envelopeUrl);
    QFETCH(QString, auth);
    const std::optional<SentryDsn> dsn = SentryDsn::parse(text);
    QCOMPARE(dsn.has_value(), !envelopeUrl.isEmpty());
    if (!dsn)
        return;
    QCOMPARE(dsn->envelopeUrl(), QUrl(envelopeUrl));
    QCOMPARE(dsn->authHeader(SentrySdk::clientName), auth);
    QCOMPARE(SentryDsn::parse(dsn->toString()), dsn);
}

void TestErrorReports::context_data()
{
    QTest::addColumn<TelemetryProperties>("input");
    QTest::addColumn<TelemetryProperties>("expected");
    QTest::newRow("empty") << TelemetryProperties{} << TelemetryProperties{};
    QTest::newRow("outside key dropped")
        << TelemetryProperties{{u"runtime_kind"_s, u"vite"_s}, {u"http_status"_s, u"200"_s}, {u"path"_s, u"/x"_s}}
        << TelemetryProperties{{u"runtime_kind"_s, u"vite"_s}, {u"http_status"_s, u"200"_s}};
    QTest::newRow("redacted before filtering")
        << TelemetryProperties{{u"actual_status"_s, u"listening on localhost:5173"_s},
                               {u"target_state"_s, u"see /Users/ada/app"_s}}
        << TelemetryProperties{{u"actual_status"_s, u"listening on <local-url>"_s},
                               {u"target_state"_s, u"see <path>"_s}};
    TelemetryProperties all;
    for (const QString& key : telemetryAllowedKeys())
        all.insert(key, u"1"_s);
    QTest::newRow("all nine kept") << all << all;
    QTest::newRow("secret-named and operation keys dropped")
        << TelemetryProperties{{u"token"_s, u"abc"_s}, {u"operation"_s, u"x"_s}, {u"exit_code"_s, u"3"_s}}
        << TelemetryProperties{{u"exit_code"_s, u"3"_s}};
}

void TestErrorReports::context()
{
    QFETCH(TelemetryProperties, input);
    QFETCH(TelemetryProperties, expected);
    QCOMPARE(telemetryAllowedKeys().size(), 9);
    QCOMPARE(telemetryContext(input), expected);
}

void TestErrorReports::processActionFailure_data()
{
    QTest::addColumn<ErrorFactory>("raise");
    QTest::addColumn<TelemetryProperties>("expected");

    ServerLogSession session{QUuid::createUuid(), u"/Users/ada/app"_s, QUrl(u"file:///tmp/x.log"_s), {}};
    QTest::newRow("launch failed") << ErrorFactory([session] {
        throw ActionError::launchFailed(3, u"token=abc at /Users/ada"_s, session);
    }) << TelemetryProperties{{u"failure_category"_s, u"launch_failed"_s}, {u"exit_code"_s, u"3"_s}};
    QTest::newRow("launch failed to start")
        << ErrorFactory([session] { throw ActionError::launchFailed(-1, QString(), session); })
        << TelemetryProperties{{u"failure_category"_s, u"launch_failed"_s}, {u"exit_code"_s, u"-1"_s}};
    QTest::newRow("missing project path") << ErrorFactory([] { throw ActionError::missingProjectPath(); })
                                          << TelemetryProperties{{u"failure_category"_s, u"missing_project_path"_s}};
    QTest::newRow("missing launch command")
        << ErrorFactory([] { throw ActionError::missingLaunchCommand(); })
        << TelemetryProperties{{u"failure_category"_s, u"missing_launch_command"_s}};
    QTest::newRow("log unavailable") << ErrorFactory([] { throw ActionError::logUnavailable(); })
                                     << TelemetryProperties{{u"failure_category"_s, u"log_unavailable"_s}};
    QTest::newRow("still running") << ErrorFactory([] {
        throw ActionError::restartProcessesStillRunning();
    }) << TelemetryProperties{{u"failure_category"_s, u"restart_processes_still_running"_s}};
    QTest::newRow("launch too long") << ErrorFactory([] { throw ActionError::launchTooLong(); })
                                     << TelemetryProperties{{u"failure_category"_s, u"launch_too_long"_s}};
    QTest::newRow("launch too large") << ErrorFactory([] { throw ActionError::launchTooLarge(); })
                                      << TelemetryProperties{{u"failure_category"_s, u"launch_too_large"_s}};
    QTest::newRow("login shell unavailable")
        << ErrorFactory([] { throw ActionError::loginShellUnavailable(); })
        << TelemetryProperties{{u"failure_category"_s, u"login_shell_unavailable"_s}};
    QTest::newRow("system error") << ErrorFactory([] { throw SystemError(EPERM); })
                                  << TelemetryProperties{{u"failure_category"_s, u"unknown"_s}};
    QTest::newRow("other exception") << ErrorFactory([] { throw std::runtime_error("boom"); })
                                     << TelemetryProperties{{u"failure_category"_s, u"unknown"_s}};
}

void TestErrorReports::processActionFailure()
{
    QFETCH(ErrorFactory, raise);
    QFETCH(TelemetryProperties, expected);
    RecordingTelemetryClient* recorder = RecordingTelemetryClient::installShared();
    try {
        raise();
    } catch (const std::exception& error) {
        reportProcessActionFailure(error, TelemetryOperation::ProjectStart);
    }
    QCOMPARE(recorder->messages.size(), 1);
    QVERIFY(recorder->errors.isEmpty());
    const RecordingTelemetryClient::Message& message = recorder->messages.at(0);
    // The error's own text (a launch failure's holds the log) is never sent.
    QCOMPARE(message.message, u"Process action failed"_s);
    QCOMPARE(message.operation, TelemetryOperation::ProjectStart);
    QCOMPARE(message.properties, expected);
}

void TestErrorReports::settingsProblems()
{
    RecordingTelemetryClient* client = RecordingTelemetryClient::installShared();
    reportSettingsProblem(SettingsFileError(SettingsFileError::Kind::Unreadable, 0));
    // A store written from a worker thread still reports on the application's thread.
    std::thread worker([] { reportSettingsProblem(SettingsFileError(SettingsFileError::Kind::WriteFailed, ENOSPC)); });
    worker.join();
    QTRY_COMPARE(client->errors.size(), 2);
    QCOMPARE(client->errors.at(0).typeName, u"SettingsFileError"_s);
    QCOMPARE(client->errors.at(0).operation, TelemetryOperation::SettingsRead);
    QCOMPARE(client->errors.at(1).operation, TelemetryOperation::SettingsWrite);
    QCOMPARE(client->errors.at(1).description,
             u"The settings could not be saved: "_s + QString::fromLocal8Bit(std::strerror(ENOSPC)));
    QCOMPARE(client->errors.at(1).properties, TelemetryProperties());
}

void TestErrorReports::scrubRedactsEveryText()
{
    SentryEvent event;
    event.message = SentryMessage{u"open http://127.0.0.1:3000/x for token=abc"_s,
                                  u"open %s for %s"_s,
                                  {u"http://127.0.0.1:3000/x"_s, u"token=abc"_s}};
    event.tags = {{u"operation"_s, u"server.open"_s}, {u"where"_s, u"localhost:5173"_s}};
    event.extras = {{u"text"_s, u"cannot read /Users/ada/app"_s}, {u"count"_s, 3}, {u"flag"_s, true}};
    event.exceptions = {{u"ActionError"_s, u"--password hunter2"_s}, {u"Signal"_s, std::nullopt}};
    event.request = QJsonObject{{u"url"_s, u"http://10.0.0.2/"_s}};
    event.serverName = u"ada-laptop"_s;
    event.user = SentryUser{u"501"_s, u"ada"_s, u"ada@example.test"_s, u"10.0.0.2"_s};

    const SentryEvent scrubbed = SentryTelemetryClient::scrubEvent(event);
    QCOMPARE(scrubbed.message, (SentryMessage{u"open <url> for token=<redacted>"_s, {}, {}}));
    QCOMPARE(scrubbed.tags,
             (QHash<QString, QString>{{u"operation"_s, u"server.open"_s}, {u"where"_s, u"<local-url>"_s}}));
    QCOMPARE(scrubbed.extras.value(u"text"_s), QVariant(u"cannot read <path>"_s));
    QCOMPARE(scrubbed.extras.value(u"count"_s), QVariant(3));
    QCOMPARE(scrubbed.extras.value(u"flag"_s), QVariant(true));
    QCOMPARE(scrubbed.exceptions.at(0), (SentryException{u"ActionError"_s, u"--password <redacted>"_s}));
    QCOMPARE(scrubbed.exceptions.at(1), (SentryException{u"Signal"_s, std::nullopt}));
    QVERIFY(!scrubbed.request);
    QVERIFY(!scrubbed.serverName);
    QCOMPARE(scrubbed.user, std::optional<SentryUser>(SentryUser{{}, {}, {}, QString()}));
    QCOMPARE(scrubbed.eventID, event.eventID);
}

void TestErrorReports::scrubDropsStacksOfOwnReports_data()
{
    QTest::addColumn<TelemetryProperties>("tags");
    QTest::addColumn<bool>("keepsStacks");
    QTest::newRow("own report") << TelemetryProperties{{u"operation"_s, u"server.pause"_s}} << false;
    QTest::newRow("crash report") << TelemetryProperties{{u"signal"_s, u"SIGSEGV"_s}} << true;
    QTest::newRow("no tags") << TelemetryProperties{} << true;
}

void TestErrorReports::scrubDropsStacksOfOwnReports()
{
    QFETCH(TelemetryProperties, tags);
    QFETCH(bool, keepsStacks);
    SentryEvent event;
    event.tags = tags;
    event.threads = QJsonArray{QJsonObject{{u"id"_s, 1}, {u"crashed"_s, true}}};
    event.stacktrace = QJsonObject{{u"frames"_s, QJsonArray{QJsonObject{{u"function"_s, u"main"_s}}}}};
    event.debugMeta = QJsonObject{{u"images"_s, QJsonArray{}}};
    event.breadcrumbs = {SentryBreadcrumb{SentryLevel::Info, u"diagnostic"_s, u"porthive.sentry.smoke"_s, {}, {}}};

    const SentryEvent scrubbed = SentryTelemetryClient::scrubEvent(event);
    QCOMPARE(scrubbed.threads == event.threads, keepsStacks);
    QCOMPARE(scrubbed.stacktrace == event.stacktrace, keepsStacks);
    QCOMPARE(scrubbed.debugMeta == event.debugMeta, keepsStacks);
    QCOMPARE(scrubbed.breadcrumbs == event.breadcrumbs, keepsStacks);
    if (!keepsStacks) {
        QVERIFY(scrubbed.threads.isEmpty());
        QVERIFY(scrubbed.breadcrumbs.isEmpty());
    }
    // Either way the user goes.
    QCOMPARE(scrubbed.user, std::optional<SentryUser>(SentryUser{{}, {}, {}, QString()}));
}

PORTHIVE_TEST_MAIN(TestErrorReports)
#include "tst_errorreports.moc"
