// The extensions panel as a user drives it: clicks on the real session view, the real sidecar
// reading agent, command and skill files from a temporary HOME and project, and the MCP server
// from npm added through the form and introspected.
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/common/HostCommandRunner.h"
#include "ui/common/Theme.h"
#include "ui/extensions/ExtensionsPanel.h"
#include "ui/sidecar/SidecarTestSupport.h"
#include "ui/state/AppStore.h"
#include "ui/workspace/WorkspaceFixtures.h"

#include <QDir>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace WorkspaceFixtures;

namespace {

void write(const QString& file, const QByteArray& content)
{
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

// The host's side, recorded: the tests must not open a file manager or an editor.
struct RecordingHost : HostCommandRunner {
    std::optional<Json> editor = Json{{"name", "Code"}, {"bundle_id", "code.desktop"}};
    QList<std::pair<QString, Json>> calls;
    void run(const QString& name, const Json& args, std::function<void(Result<Json>)> done) override
    {
        calls.append({name, args});
        if (name == QLatin1String("get_default_editor") && editor)
            return done(*editor);
        if (name == QLatin1String("get_default_editor"))
            return done(Failure{QStringLiteral("no editor")});
        done(Json(nullptr));
    }
    // The text argument `key` of the last call.
    QString argument(const char* key) const
    {
        const Json& args = calls.last().second;
        return args.contains(key) ? QString::fromStdString(args[key].get<std::string>())
                                  : QString();
    }
    int count(const QString& name) const
    {
        return int(std::count_if(calls.begin(), calls.end(),
                                 [&](const auto& c) { return c.first == name; }));
    }
};

QString text(QQuickItem* item)
{
    return item ? item->property("text").toString() : QString();
}

// Every text shown under `root`.
QStringList shownTexts(QQuickItem* root)
{
    QStringList out;
    if (!root || !root->isVisible())
        return out;
    const QVariant value = root->property("text");
    if (value.typeId() == QMetaType::QString && !value.toString().isEmpty())
        out << value.toString();
    for (QQuickItem* child : root->childItems())
        out << shownTexts(child);
    return out;
}

// One session of `project` shown in the real session view.
struct Shown {
    AppStore store{nullptr};
    RecordingHost host;
    AppServices services;
    QQmlEngine engine;
    std::unique_ptr<QQuickView> view;
    ExtensionsPanel* panel = nullptr;

    Shown(SidecarClient* sidecar, const QString& project)
        : services({.store = &store, .sidecar = sidecar, .hostCommands = &host})
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        AppServices::attach(&engine, &services);
        store.addSession("s1", project);
        view = std::make_unique<QQuickView>(&engine, nullptr);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(900, 640);
        view->setSource(QUrl(QStringLiteral("qrc:/Orvan/SessionView.qml")));
        if (view->status() != QQuickView::Ready) {
            qWarning() << view->errors();
            return;
        }
        view->show();
        if (!QTest::qWaitForWindowExposed(view.get()))
            return;
        panel = view->rootObject()->findChild<ExtensionsPanel*>("extensionsController");
    }
    QQuickItem* at(const QString& name) { return QuickItems::find(view->contentItem(), name); }
    // Waits for an item to be shown, scrolls the form to it when it is in there, then clicks it.
    bool clickOn(const QString& name)
    {
        QQuickItem* target = nullptr;
        if (!QTest::qWaitFor([&] { return (target = at(name)) && target->isVisible(); }, 20000))
            return false;
        if (QQuickItem* form = at("mcpFormBody"); form && form->isAncestorOf(target)) {
            auto* content = form->property("contentItem").value<QQuickItem*>();
            const qreal y = target->mapToItem(content, QPointF(0, 0)).y();
            const qreal end =
                std::max<qreal>(0, form->property("contentHeight").toReal() - form->height());
            form->setProperty("contentY",
                              std::clamp<qreal>(y + target->height() + 8 - form->height(), 0, end));
        }
        click(*view, target);
        return true;
    }
    bool open()
    {
        if (!clickOn("extensionsButton"))
            return false;
        return QTest::qWaitFor(
            [&] {
                return panel->isOpen() && at("extensionsTabs") && at("extensionsTabs")->isVisible();
            },
            5000);
    }
    bool chooseAction(const QString& label)
    {
        if (!clickOn("actionsButton"))
            return false;
        return clickOn("actionsEntry:" + label);
    }
    QString composerText()
    {
        QQuickItem* composer = at("composerSlot");
        QQuickItem* input = composer ? QuickItems::find(composer, "composerInput") : nullptr;
        return text(input);
    }
};

} // namespace

class TestExtensionsPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_root;
    QString m_home;
    std::unique_ptr<SidecarClient> m_sidecar;

    QString project(const QString& name)
    {
        const QString path = QDir(m_root.path()).canonicalPath() + "/" + name;
        QDir().mkpath(path);
        return path;
    }
    static QString everything() { return ORVAN_NODE_BIN_DIR "/mcp-server-everything"; }

private Q_SLOTS:
    void initTestCase()
    {
        m_home = m_root.filePath("home");
        QDir().mkpath(m_home);
        qputenv("HOME", m_home.toUtf8());
        qunsetenv("CLAUDE_CONFIG_DIR");
        write(m_home + "/.claude/agents/helper.md",
              "---\nname: helper\ndescription: Helps\ncolor: purple\n---\nYou help.\n");
        write(m_home + "/.claude/commands/deploy.md", "Deploy it\n");
        m_sidecar = startRealSidecar();
        QVERIFY(m_sidecar);
    }

    void cleanupTestCase() { m_sidecar.reset(); }

    // The main path: the agents come with the session, the panel shows every kind, an entry is
    // put into the composer, and its file is shown or opened.
    void browseInvokeAndOpen()
    {
        const QString dir = project("browse");
        write(dir + "/.claude/agents/reviewer.md",
              "---\nname: reviewer\ndescription: Reviews code\ntools: Read, Grep\n"
              "model: inherit\ncolor: magenta\n---\nYou review.\n");
        write(dir + "/.claude/commands/review.md", "Review $ARGUMENTS\n  indented line\n");
        write(dir + "/.claude/skills/pdf/SKILL.md",
              "---\nname: pdf\ndescription: Reads PDF files\n---\nUse it.\n");
        Shown s(m_sidecar.get(), dir);
        QVERIFY(s.panel);

        // Shown sessions load their folder's agents, so that sub-agent cards find their colour.
        QTRY_COMPARE_WITH_TIMEOUT(s.panel->total(), 2, 20000);
        QTRY_VERIFY(s.at("extensionsTotal") && s.at("extensionsTotal")->isVisible());
        QCOMPARE(s.host.count("get_default_editor"), 0);

        QVERIFY(s.open());
        QTRY_COMPARE_WITH_TIMEOUT(s.panel->total(), 5, 20000);
        QCOMPARE(s.panel->counts(), (QList<int>{2, 2, 0, 1}));
        QCOMPARE(s.host.count("get_default_editor"), 1);
        QTRY_VERIFY(s.at("extensionsRow:reviewer"));
        QVERIFY(s.at("extensionsHeader:Project"));
        QVERIFY(s.at("extensionsHeader:Global"));
        // The first entry is shown: the project's magenta agent, no model label, two tools.
        QTRY_COMPARE(text(s.at("extensionDetailName")), QString("reviewer"));
        QCOMPARE(s.panel->detail().modelLabel, QString());
        QCOMPARE(s.panel->rows()->rows().value(1).toolsText, QString("2 tools"));
        QCOMPARE(s.panel->rows()->rows().value(1).color,
                 ExtensionsRules::agentLook("magenta").text);
        QCOMPARE(s.panel->rows()->rows().value(3).color, ExtensionsRules::agentLook("blue").text);
        QVERIFY(s.at("agentToolBadges")->isVisible());
        QCOMPARE(text(s.at("extensionDetailText")), QString("Reviews code"));

        // A click on the global agent shows it.
        QVERIFY(s.clickOn("extensionsRow:helper"));
        QTRY_COMPARE(text(s.at("extensionDetailName")), QString("helper"));
        QCOMPARE(s.panel->detail().scope, QString("global"));

        // Commands: "/review" into the composer, replacing what was typed there.
        QVERIFY(s.clickOn("extensionsTab:Commands"));
        QTRY_COMPARE(text(s.at("extensionDetailName")), QString("/review"));
        QVERIFY(text(s.at("extensionDetailText")).contains("\n  indented line"));
        QVERIFY(s.chooseAction("Invoke"));
        QTRY_VERIFY(!s.panel->isOpen());
        QTRY_COMPARE(s.composerText(), QString("/review"));
        QTRY_VERIFY(QuickItems::find(s.at("composerSlot"), "composerInput")->hasActiveFocus());

        // The tab stays; the file is shown in the file manager or opened in the editor.
        QVERIFY(s.open());
        QCOMPARE(s.panel->tab(), 1);
        QTRY_COMPARE(text(s.at("extensionDetailName")), QString("/review"));
        QVERIFY(s.chooseAction("Show in Files"));
        QTRY_COMPARE(s.host.count("reveal_in_finder"), 1);
        QCOMPARE(s.host.argument("path"), dir + "/.claude/commands/review.md");
        QVERIFY(s.chooseAction("Open in Code"));
        QTRY_COMPARE(s.host.count("open_in_editor"), 1);
        QCOMPARE(s.host.argument("bundleId"), QString("code.desktop"));
        // The editor was asked once for the run.
        QCOMPARE(s.host.count("get_default_editor"), 1);

        // Skills: the agent's invocation form is "use", a skill's is "/".
        QVERIFY(s.clickOn("extensionsTab:Skills"));
        QTRY_COMPARE(text(s.at("extensionDetailName")), QString("pdf"));
        QCOMPARE(s.panel->detail().invokeText, QString("/pdf"));

        // Escape closes the Actions list first, then the panel.
        QVERIFY(s.clickOn("actionsButton"));
        QTRY_VERIFY(s.at("actionsEntry:Invoke") && s.at("actionsEntry:Invoke")->isVisible());
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!s.at("actionsEntry:Invoke") || !s.at("actionsEntry:Invoke")->isVisible());
        QVERIFY(s.panel->isOpen());
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        QTRY_VERIFY(!s.panel->isOpen());
    }

    // Opening again asks nothing; "Refresh" asks again and shows the loading line meanwhile.
    void listsAreAskedOnce()
    {
        const QString dir = project("once");
        write(dir + "/.claude/commands/a.md", "A\n");
        Shown s(m_sidecar.get(), dir);
        QVERIFY(s.panel);
        QVERIFY(s.open());
        // The project's command and the user's own.
        QTRY_COMPARE_WITH_TIMEOUT(s.panel->counts().value(1), 2, 20000);
        QTRY_VERIFY(!s.panel->loading());
        s.panel->close();
        const auto idBefore = QString::fromStdString(m_sidecar->nextId());
        QVERIFY(s.open());
        QTest::qWait(200);
        const auto idAfter = QString::fromStdString(m_sidecar->nextId());
        QCOMPARE(idAfter.mid(4).toInt(), idBefore.mid(4).toInt() + 1); // nothing sent between

        QVERIFY(s.clickOn("extensionsTab:Commands"));
        write(dir + "/.claude/commands/b.md", "B\n");
        QVERIFY(s.clickOn("extensionsRefresh"));
        QCOMPARE(text(s.at("extensionsRefresh")), QString("Loading..."));
        QCOMPARE(text(s.at("extensionsLoadingLine")), QString("Loading commands..."));
        QTRY_COMPARE_WITH_TIMEOUT(s.panel->counts().value(1), 3, 20000);
        QTRY_COMPARE(text(s.at("extensionsRefresh")), QString("Refresh"));
        QVERIFY(!s.at("extensionsLoadingLine")->isVisible());
    }

    // Without a running sidecar every list fails and every tab shows its empty hint; a failed
    // editor question hides "Open in".
    void noSidecarShowsEmptyHints()
    {
        SidecarClient stopped(QStringLiteral("/nonexistent/orvan-sidecar"), QStringList{});
        const QString dir = project("none");
        write(dir + "/.claude/agents/x.md", "---\nname: x\n---\n");
        Shown s(&stopped, dir);
        QVERIFY(s.panel);
        s.host.editor.reset();
        QVERIFY(s.open());
        for (const char* tab : {"Agents", "Commands", "MCPs", "Skills"}) {
            QVERIFY(s.clickOn(QStringLiteral("extensionsTab:") + tab));
            QTRY_VERIFY(s.panel->showEmpty());
            QVERIFY(s.at("extensionsEmptyHint")->isVisible());
        }
        QCOMPARE(s.panel->emptyTitle(), QString("No skills configured"));
        QCOMPARE(s.panel->openInLabel(), QString());
        QCOMPARE(text(s.at("extensionsSelect")), QString("Select a skill"));
    }

    // A pasted line read into the form, the server added to the project and listed, chosen, and
    // its tools listed by connecting to it; a second server started alike is not connected to
    // again; values of variables are never shown.
    void addAServerAndSeeItsTools()
    {
        const QString dir = project("mcp");
        Shown s(m_sidecar.get(), dir);
        QVERIFY(s.panel);
        QVERIFY(s.open());
        QVERIFY(s.clickOn("extensionsTab:MCPs"));
        QTRY_VERIFY_WITH_TIMEOUT(s.panel->showEmpty(), 20000);

        QVERIFY(s.clickOn("mcpAddButton"));
        QTRY_VERIFY(s.panel->formOpen());
        QVERIFY(!s.at("extensionsEmptyHint")->isVisible());
        // Nothing named: the form says so and sends nothing.
        QVERIFY(s.clickOn("mcpAddServer"));
        QTRY_COMPARE(text(s.at("mcpFormError")->childItems().value(0)),
                     QString("Name is required"));

        s.panel->form()->setProperty("paste", QString("$ claude mcp add -s project -e TOKEN=s3cr3t "
                                                      "everything -- ") +
                                                  everything());
        QVERIFY(s.clickOn("mcpParse"));
        QTRY_VERIFY(s.panel->form()->parsed());
        QCOMPARE(text(s.at("mcpName")), QString("everything"));
        QCOMPARE(text(s.at("mcpCommand")), everything());
        QCOMPARE(text(s.at("mcpEnvironment")), QString("TOKEN=s3cr3t"));
        QVERIFY(!s.at("mcpFormError")->isVisible());
        QVERIFY(s.clickOn("mcpAddServer"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel->formOpen(), 20000);
        QVERIFY(QFile::exists(dir + "/.mcp.json"));

        // Listed and chosen, with its tools once connected.
        QTRY_VERIFY(s.at("extensionsRow:everything"));
        QTRY_COMPARE(text(s.at("mcpDetailName")), QString("everything"));
        QTRY_VERIFY_WITH_TIMEOUT(s.at("mcpTool:echo"), 40000);
        QVERIFY(!s.at("mcpToolsLine")->isVisible());
        const QStringList shown = shownTexts(s.at("extensionsDetail"));
        QVERIFY(shown.contains("TOKEN"));
        QVERIFY(!shown.join(' ').contains("s3cr3t"));

        // The same launch under another name and scope: the tools are there without connecting.
        QVERIFY(s.clickOn("mcpAddButton"));
        s.panel->form()->setName("twin");
        s.panel->form()->setCommand(everything());
        s.panel->form()->setEnvironment("TOKEN=s3cr3t");
        QVERIFY(s.clickOn("mcpAddServer"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.panel->formOpen(), 20000);
        QTRY_COMPARE(text(s.at("mcpDetailName")), QString("twin"));
        QVERIFY(s.at("extensionsHeader:Local"));
        QTRY_VERIFY(s.at("mcpTool:echo"));
        QCOMPARE(s.store.getState()->extensions.mcpTools.size(), 1);
        QCOMPARE(s.panel->counts().value(2), 2);
    }

    // A server that cannot start shows why under "Tools", and keeps showing it.
    void aFailingServerSaysWhy()
    {
        const QString dir = project("failing");
        write(dir + "/.mcp.json",
              QByteArray("{\"mcpServers\": {\"broken\": {\"command\": \"node\", "
                         "\"args\": [\"" ORVAN_MCP_SUPPORT_DIR "/exit.js\"]}}}"));
        Shown s(m_sidecar.get(), dir);
        QVERIFY(s.panel);
        QVERIFY(s.open());
        QVERIFY(s.clickOn("extensionsTab:MCPs"));
        QTRY_COMPARE_WITH_TIMEOUT(text(s.at("mcpDetailName")), QString("broken"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(s.panel->detail().toolsState == "error", 40000);
        QVERIFY(!text(s.at("mcpToolsLine")).isEmpty());
        QCOMPARE(s.at("mcpToolsLine")->property("color").value<QColor>(),
                 Theme::color(Theme::Color::Error));
    }
};

QTEST_MAIN(TestExtensionsPanel)
#include "tst_extensionspanel.moc"
