// The settings window as a user drives it, through the real window shell: the real account state
// of the pinned CLI, the real global git identity, sections that ask again, and changes that
// reach every window at once.
#include "host/HostCommands.h"
#include "host/HostFixtures.h"
#include "ui/conversation/ModelPickerController.h"
#include "ui/settings/SettingsController.h"
#include "ui/storage/KeyValueStore.h"
#include "ui/workspace/WorkspaceFixtures.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

// Drives the settings window by clicks on named items and checks the outcome in the store, the
// controller and the rendered text. Opening the window asks the host for the account state, and
// moving to another section sends that section's own request. One test lets real commands answer
// inside a temporary home, while others hold the requests back to control when an answer arrives.
// Settings live in the shared store, which is how a change in one window reaches another. The
// label and row rules are tested without a window.
Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;

namespace {

// Stands in for the host where a test must decide when and what it answers.
struct HeldHost : HostCommandRunner {
    struct Call {
        QString name;
        std::function<void(Result<Json>)> done;
    };
    QList<Call> calls;
    void run(const QString& name, const Json&, std::function<void(Result<Json>)> done) override
    {
        // The arguments are dropped, so tests can check which command was asked for and when, but
        // not with what.
        calls.append({name, std::move(done)});
    }
};

// Sets environment variables for the life of the object.
struct Env {
    QList<std::pair<QByteArray, std::optional<QByteArray>>> saved;
    void set(const char* name, const std::optional<QString>& value)
    {
        // Whether the variable was set is recorded apart from its value, since qgetenv returns an
        // empty array both for an unset variable and for an empty one.
        saved.append({name, qEnvironmentVariableIsSet(name)
                                ? std::optional<QByteArray>(qgetenv(name))
                                : std::nullopt});
        if (value)
            qputenv(name, value->toUtf8());
        else
            qunsetenv(name);
    }
    ~Env()
    {
        // Undone from last to first, because one variable may be set twice. ANTHROPIC_API_KEY is
        // first removed and later set to a key, so the list holds its original value and then
        // "unset". Going backwards unsets it and then puts the original back; going forwards would
        // end with it unset.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
};

// A missing item reads as an empty string, so a polled comparison can wait for the item to appear.
QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

} // namespace

class TestSettingsWindow : public QObject {
    Q_OBJECT

    struct Window {
        ShellApp& app;
        QQuickWindow* window = nullptr;
        explicit Window(ShellApp& a)
            : app(a)
        {
            app.shell.showOrCreate(Windows::settings());
            window = app.shell.find("settings");
            if (window)
                (void)QTest::qWaitForWindowExposed(window);
        }
        QQuickItem* at(const QString& name)
        {
            return QuickItems::find(window->contentItem(), name);
        }
        SettingsController* controller()
        {
            return ShellApp::rootView(window)->findChild<SettingsController*>();
        }
        // A missing target records a failure and leaves this helper, but the calling test goes on
        // to its next line.
        void click(const QString& name)
        {
            QQuickItem* target = at(name);
            QVERIFY2(target, qPrintable(name));
            // The spy exists before the update is requested, so the frame cannot slip by unseen.
            // Waiting for it lets pending layout settle before the centre of the target is worked
            // out. After two seconds the click is sent anyway.
            QSignalSpy frame(window, &QQuickWindow::frameSwapped);
            window->requestUpdate();
            frame.wait(2000);
            QTest::mouseClick(window, Qt::LeftButton, {}, QuickItems::centreOf(target));
        }
        // The label and value of each git row.
        QStringList gitRows()
        {
            QStringList out;
            for (const QVariant& row : controller()->gitRows())
                out << row.toMap().value("label").toString() + "=" +
                           row.toMap().value("value").toString();
            return out;
        }
    };

private Q_SLOTS:
    void planLabels_data()
    {
        QTest::addColumn<std::optional<QString>>("subscription");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << std::optional<QString>() << "Unknown";
        QTest::newRow("empty") << std::optional<QString>("") << "Unknown";
        QTest::newRow("max") << std::optional<QString>("max") << "Max";
        QTest::newRow("enterprise") << std::optional<QString>("enterprise") << "Enterprise";
        // A subscription outside the known ones is shown as it came, so a new plan still gets a
        // label.
        QTest::newRow("a new plan, unchanged") << std::optional<QString>("ultra") << "ultra";
        QTest::newRow("case counts") << std::optional<QString>("Pro") << "Pro";
    }

    void planLabels()
    {
        QFETCH(std::optional<QString>, subscription);
        QFETCH(QString, label);
        QCOMPARE(SettingsRules::planLabel(subscription), label);
    }

    void gitRows_data()
    {
        QTest::addColumn<QByteArray>("config");
        QTest::addColumn<QStringList>("values");
        // The expected values follow the order of the rows on screen, not that of the JSON: "main"
        // is third although default_branch comes fifth in the input.
        QTest::newRow("all set")
            << QByteArray(R"({"user_name":"Ann","user_email":"a@b","signing_key":"ABC",)"
                          R"("gpg_sign":true,"default_branch":"main","credential_helper":"store"})")
            << QStringList{"Ann", "a@b", "main", "Enabled", "ABC", "store"};
        QTest::newRow("nothing set")
            << QByteArray(R"({"user_name":null,"user_email":null,"signing_key":null,)"
                          R"("gpg_sign":false,"default_branch":null,"credential_helper":null})")
            << QStringList{"Not set", "Not set", "Not set", "Disabled", "Not set", "Not set"};
        // The text "true" is not the boolean true, so signing reads "Disabled". The other five
        // keys are absent here and give the same "Not set" as the nulls above.
        QTest::newRow("signing only as a boolean")
            << QByteArray(R"({"gpg_sign":"true"})")
            << QStringList{"Not set", "Not set", "Not set", "Disabled", "Not set", "Not set"};
    }

    void gitRows()
    {
        QFETCH(QByteArray, config);
        QFETCH(QStringList, values);
        QStringList labels, shown;
        for (const auto& row : SettingsRules::gitRows(Json::parse(config.toStdString()))) {
            labels << row.label;
            shown << row.value;
        }
        // The labels are the same for all the data rows, so a value that is not set never drops
        // its row. The extra parentheses stop the macro from splitting its arguments at the commas
        // inside the braces.
        QCOMPARE(labels, (QStringList{"User name", "Email", "Default branch", "Commit signing",
                                      "Signing key", "Credential helper"}));
        QCOMPARE(shown, values);
    }

    void showsTheRealAccountAndGitIdentity()
    {
        QTemporaryDir home;
        Env env;
        // Both variables are redirected before git runs, since git looks for its global file under
        // either place. The writes below then land in the temporary directory and leave the
        // developer's own configuration alone.
        env.set("HOME", home.path());
        env.set("XDG_CONFIG_HOME", home.filePath(".config"));
        env.set("ORVAN_CLAUDE_PATH", QString(ORVAN_NODE_BIN_DIR "/claude"));
        env.set("ANTHROPIC_API_KEY", std::nullopt);
        // The name is stored with spaces around it, and the row expected further down has them
        // trimmed. No default branch or signing key is written, which gives two "Not set" rows.
        for (const auto& [key, value] :
             QList<std::pair<QString, QString>>{{"user.name", "  Ann Example  "},
                                                {"user.email", "ann@example.com"},
                                                {"commit.gpgsign", "true"},
                                                {"credential.helper", "store --file ~/.creds"}})
            QCOMPARE(QProcess::execute("git", {"config", "--global", key, value}), 0);

        HostCommands host;
        ShellApp app(&host);
        Window w(app);
        QVERIFY(w.window);
        QCOMPARE(w.window->title(), QString("Settings"));
        // Read at once, without polling, because this text is there just until the real command
        // answers. The waits that follow allow 30 seconds, as they depend on outside processes.
        QCOMPARE(textOf(w.at("accountLoading")), QString("Loading..."));
        QTRY_VERIFY_WITH_TIMEOUT(w.at("notSignedIn")->isVisible(), 30000);
        QCOMPARE(textOf(w.at("notSignedIn")), QString("Not signed in"));
        QVERIFY(w.at("modelPanel")->isVisible()); // shown all the same

        w.click("settingsNav-git");
        QTRY_VERIFY_WITH_TIMEOUT(!w.controller()->gitLoading(), 30000);
        QCOMPARE(w.gitRows(),
                 (QStringList{"User name=Ann Example", "Email=ann@example.com",
                              "Default branch=Not set", "Commit signing=Enabled",
                              "Signing key=Not set", "Credential helper=store --file ~/.creds"}));
        // Rows are numbered from 0, so this is the sixth and last one.
        QTRY_VERIFY(w.at("gitRow5"));

        // Signed in with a key: the section asks again when shown again.
        env.set("ANTHROPIC_API_KEY", QString("sk-test"));
        w.click("settingsNav-claude");
        QTRY_VERIFY_WITH_TIMEOUT(w.at("accountRow") && w.at("accountRow")->isVisible(), 30000);
        QCOMPARE(textOf(w.at("accountEmail")), QString("Unknown"));
        QCOMPARE(textOf(w.at("accountPlan")), QString("Unknown"));

        // Chosen again from the menu: the same window.
        app.shell.showOrCreate(Windows::settings());
        QCOMPARE(app.shell.labels(), QStringList{"settings"});
    }

    void anAnswerForASectionLeftIsNotShown()
    {
        HeldHost host;
        ShellApp app(&host);
        Window w(app);
        QCOMPARE(host.calls.size(), 1);
        QCOMPARE(host.calls.at(0).name, QString("get_claude_auth_status"));
        w.click("settingsNav-git");
        QCOMPARE(host.calls.size(), 2);
        // The account answer arrives after its section was left. It must neither sign the user in
        // nor end the loading state of the git section, whose own request is still open.
        host.calls.at(0).done(Json{{"logged_in", true}, {"email", "a@b"}});
        QVERIFY(!w.controller()->loggedIn());
        QVERIFY(w.controller()->gitLoading());
        // A failed request ends as a message that carries the host's reason after a fixed prefix,
        // and no rows are shown.
        host.calls.at(1).done(Failure{"the bridge broke"});
        QTRY_COMPARE(textOf(w.at("gitProblem")),
                     QString("Failed to load git config: the bridge broke"));
        QVERIFY(!w.at("gitRow0"));
        // Back and forth: asked again each time.
        w.click("settingsNav-claude");
        w.click("settingsNav-git");
        // Two requests came from the first visits and two from coming back, so earlier answers are
        // not reused. Index 2 belongs to the account section and index 3 to git.
        QCOMPARE(host.calls.size(), 4);
        QCOMPARE(host.calls.at(3).name, QString("get_git_config"));
    }

    void changesReachEveryWindowAtOnce()
    {
        QTemporaryDir dir;
        KeyValueStore keyValues(dir.filePath("settings.json"));
        // No request is answered in this test, so the settings used below have to work while the
        // account is still loading.
        HeldHost host;
        ShellApp app(&host, &keyValues);
        app.store.addSession("s1", "/w/s1");
        app.store.setActiveSession("s1");
        auto main = show(&app.services, "SessionView.qml", {}, QSize(800, 600));
        QVERIFY(main);
        auto* mainPicker = main->rootObject()->findChild<ModelPickerController*>();
        QVERIFY(mainPicker);
        // Taken before the switch is flipped. The later check asks for more entries than this and
        // not for a fixed number, so changes to the model list do not break it.
        const qsizetype offered = mainPicker->entries().size();

        Window w(app);
        w.click("legacyModels");
        QVERIFY(app.store.getState()->settings.showLegacyModels);
        // The setting must be written out as well as held in memory. The match is on the exact
        // text, without a space after the colon.
        QVERIFY(
            keyValues.value("orvan:settings").value_or("").contains("\"showLegacyModels\":true"));
        QVERIFY(mainPicker->entries().size() > offered);
        QVERIFY(w.controller()->showLegacyModels());

        // The default model through the settings window's own picker.
        w.click("modelPickerButton");
        // The options appear after the picker opens, so the test waits for this one before
        // clicking it.
        QTRY_VERIFY(w.at("modelOption_claude-sonnet-4-20250514"));
        w.click("modelOption_claude-sonnet-4-20250514");
        QTRY_COMPARE(app.store.getState()->settings.defaultModel,
                     QString("claude-sonnet-4-20250514"));

        w.click("settingsNav-sessions");
        QTRY_VERIFY(w.at("autoArchiveChoice"));
        QCOMPARE(w.at("autoArchiveChoice")->property("currentText").toString(),
                 QString("30 minutes"));
        // Goes through the controller with the index of the choice, not a number of minutes. Index
        // 4 is stored as 0, which the list shows as "Never".
        w.controller()->chooseAutoArchive(4);
        QCOMPARE(app.store.getState()->settings.autoArchiveMinutes, 0.0);
        QCOMPARE(w.at("autoArchiveChoice")->property("currentText").toString(), QString("Never"));

        // A change made elsewhere shows here.
        w.click("settingsNav-advanced");
        QTRY_VERIFY(w.at("debugMode"));
        QVERIFY(!w.controller()->debugMode());
        // Set straight in the store, past the window. The controller must report it on the next
        // line with no wait.
        app.store.setDebugMode(true);
        QVERIFY(w.controller()->debugMode());
        // The click has to start from the value set elsewhere: true becomes false. A switch still
        // holding its old false would write true, and the check below would fail.
        w.click("debugMode");
        QVERIFY(!app.store.getState()->settings.debugMode);
    }
};

QTEST_MAIN(TestSettingsWindow)
#include "tst_settingswindow.moc"
