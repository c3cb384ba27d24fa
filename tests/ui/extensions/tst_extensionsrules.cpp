// The panel's rules: agent colours and model labels, groups and the entry shown, a server's
// second line and the texts of the tabs.
#include "ui/common/Colors.h"
#include "ui/extensions/ExtensionsRules.h"

#include <QTest>

using namespace ExtensionsRules;

// The data tables keep each cell as a QMetaType value, so the column types that Qt does not
// declare itself are declared here, before addColumn and QFETCH use them.
Q_DECLARE_METATYPE(std::optional<std::string>)
Q_DECLARE_METATYPE(QList<GroupRow>)
Q_DECLARE_METATYPE(std::optional<EntryKey>)
Q_DECLARE_METATYPE(QList<EntryKey>)

class TestExtensionsRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // An absent colour, an unlisted one and one in the wrong case all end in the same fallback,
    // #51a2ff. The match is exact, so "red" gives #ff6467 while "Red" falls back.
    void agentColours_data()
    {
        QTest::addColumn<std::optional<std::string>>("colour");
        QTest::addColumn<QString>("text"); // as CSS hex, from the OKLCH of the look
        QTest::newRow("red") << std::optional<std::string>("red") << "#ff6467";
        QTest::newRow("magenta draws in fuchsia")
            << std::optional<std::string>("magenta") << "#ed6aff";
        QTest::newRow("cyan") << std::optional<std::string>("cyan") << "#00d3f2";
        QTest::newRow("purple is not one of the six")
            << std::optional<std::string>("purple") << "#51a2ff";
        QTest::newRow("none") << std::optional<std::string>() << "#51a2ff";
        QTest::newRow("case matters") << std::optional<std::string>("Red") << "#51a2ff";
    }
    void agentColours()
    {
        QFETCH(std::optional<std::string>, colour);
        QFETCH(QString, text);
        const Look look = agentLook(colour);
        // Within one just-noticeable step of the expected colour.
        QVERIFY2(Colors::perceptualDistance(look.text, Colors::fromCssHex(text)) < 0.02,
                 qPrintable(Colors::toCssHex(look.text)));
        // QColor keeps its channels as 16-bit integers, so 0.15 does not come back exactly and
        // needs a tolerance.
        QVERIFY(qAbs(look.badge.alphaF() - 0.15f) < 0.001f);
        // rgb() leaves the alpha out, so this holds only when the badge's own colour channels
        // differ from the text's. A badge that was merely the text colour made translucent would
        // fail.
        QVERIFY(look.badge.rgb() != look.text.rgb());
    }

    // Transports have no colours of their own. Each look must equal an agent look, so a change to
    // the agents' blue, green or yellow carries over to the server badges.
    void transportBadges()
    {
        QCOMPARE(transportLook("stdio"), agentLook("blue"));
        QCOMPARE(transportLook("http"), agentLook("green"));
        QCOMPARE(transportLook("sse"), agentLook("yellow"));
    }

    // Three inputs give no label: no model, an empty one and "inherit". Any other row only has its
    // first letter raised, as in "claude-opus-4" to "Claude-opus-4", with hyphens and digits left
    // alone.
    void modelLabels_data()
    {
        QTest::addColumn<std::optional<std::string>>("model");
        QTest::addColumn<QString>("label");
        QTest::newRow("absent") << std::optional<std::string>() << "";
        QTest::newRow("inherit") << std::optional<std::string>("inherit") << "";
        QTest::newRow("empty") << std::optional<std::string>("") << "";
        QTest::newRow("sonnet") << std::optional<std::string>("sonnet") << "Sonnet";
        QTest::newRow("full id") << std::optional<std::string>("claude-opus-4") << "Claude-opus-4";
    }
    void modelLabels()
    {
        QFETCH(std::optional<std::string>, model);
        QFETCH(QString, label);
        QCOMPARE(modelLabel(model), label);
    }

    // A row is either a header, with its text and index -1, or an entry, with no text and its
    // index in the reply. For global, project, global, project the result is Project, 1, 3,
    // Global, 0, 2: the groups are reordered but the entries within one are not.
    void groups_data()
    {
        QTest::addColumn<int>("tab");
        QTest::addColumn<QStringList>("scopes");
        QTest::addColumn<QList<GroupRow>>("rows");
        QTest::newRow("project before global, each in reply order")
            << int(Tab::Agents) << QStringList{"global", "project", "global", "project"}
            << QList<GroupRow>{{"Project", -1}, {{}, 1}, {{}, 3}, {"Global", -1}, {{}, 0}, {{}, 2}};
        QTest::newRow("only global: its header alone")
            << int(Tab::Commands) << QStringList{"global", "global"}
            << QList<GroupRow>{{"Global", -1}, {{}, 0}, {{}, 1}};
        // The reply starts with the user scope, yet the rows run 1, 2, 0, because the tab's own
        // group order decides and not the order of arrival.
        QTest::newRow("servers: local, project, user")
            << int(Tab::Mcps) << QStringList{"user", "local", "project"}
            << QList<GroupRow>{{"Local", -1}, {{}, 1},      {"Project", -1},
                               {{}, 2},       {"User", -1}, {{}, 0}};
        // The plugin entry at index 0 gets no row, and the project entry still carries index 1.
        // Indexes are not renumbered when an entry is left out, so they remain valid for looking
        // up the reply.
        QTest::newRow("a scope no group has is left out")
            << int(Tab::Skills) << QStringList{"plugin", "project"}
            << QList<GroupRow>{{"Project", -1}, {{}, 1}};
        QTest::newRow("empty") << int(Tab::Skills) << QStringList{} << QList<GroupRow>{};
    }
    void groups()
    {
        QFETCH(int, tab);
        QFETCH(QStringList, scopes);
        QFETCH(QList<GroupRow>, rows);
        // The tab is stored as an int in the table and cast back here, since texts() supplies the
        // groups that belong to that tab.
        QVERIFY(grouped(scopes, texts(Tab(tab))) == rows);
    }

    // The result is an index into the entries, or -1 for an empty list even when something is
    // chosen. A choice that is no longer in the list falls back to index 0.
    void shownEntries_data()
    {
        QTest::addColumn<QList<EntryKey>>("entries");
        QTest::addColumn<std::optional<EntryKey>>("chosen");
        QTest::addColumn<int>("shown");
        // Both keys share the name, so only a comparison that includes the scope can tell index 0
        // from index 1.
        const QList<EntryKey> two{{"reviewer", "project"}, {"reviewer", "global"}};
        QTest::newRow("empty list")
            << QList<EntryKey>{} << std::optional<EntryKey>(EntryKey{"reviewer", "project"}) << -1;
        QTest::newRow("nothing chosen: the first in reply order")
            << two << std::optional<EntryKey>() << 0;
        QTest::newRow("same name, other scope")
            << two << std::optional<EntryKey>(EntryKey{"reviewer", "global"}) << 1;
        QTest::newRow("chosen one gone after a refresh")
            << two << std::optional<EntryKey>(EntryKey{"writer", "global"}) << 0;
    }
    void shownEntries()
    {
        QFETCH(QList<EntryKey>, entries);
        QFETCH(std::optional<EntryKey>, chosen);
        QFETCH(int, shown);
        QCOMPARE(shownEntry(entries, chosen), shown);
    }

    // The subtitle is the command without its arguments for stdio and the address for a remote
    // server, while the command line joins command and arguments with blanks.
    void serverLines_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<std::optional<std::string>>("command");
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<std::optional<std::string>>("url");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("commandLine");
        QTest::newRow("stdio") << "stdio" << std::optional<std::string>("npx")
                               << QStringList{"-y", "pkg"} << std::optional<std::string>() << "npx"
                               << "npx -y pkg";
        // Without a command the subtitle stays empty. This differs from the sse row without an
        // address, which falls back to the name of its transport.
        QTest::newRow("stdio without command: no second line")
            << "stdio" << std::optional<std::string>() << QStringList{}
            << std::optional<std::string>() << ""
            << "";
        QTest::newRow("http") << "http" << std::optional<std::string>() << QStringList{}
                              << std::optional<std::string>("https://x.example/mcp")
                              << "https://x.example/mcp"
                              << "";
        QTest::newRow("sse without address: the transport")
            << "sse" << std::optional<std::string>() << QStringList{}
            << std::optional<std::string>() << "sse"
            << "";
    }
    void serverLines()
    {
        QFETCH(QString, transport);
        QFETCH(std::optional<std::string>, command);
        QFETCH(QStringList, args);
        QFETCH(std::optional<std::string>, url);
        QFETCH(QString, subtitle);
        QFETCH(QString, commandLine);
        ExtensionProtocol::McpServerInfo server;
        server.launch.transport = transport.toStdString();
        server.launch.command = command;
        // An empty list in the table leaves args unset, which is not the same as setting it to an
        // empty vector.
        if (!args.isEmpty()) {
            server.launch.args.emplace();
            for (const QString& a : args)
                server.launch.args->push_back(a.toStdString());
        }
        server.launch.url = url;
        QCOMPARE(mcpSubtitle(server), subtitle);
        // The command line is compared only in rows that have a command; in the others the
        // commandLine column is just a placeholder.
        if (command)
            QCOMPARE(mcpCommandLine(server.launch), commandLine);
    }

    // Agents are invoked by a phrase, commands and skills by a slash. A server gives an empty
    // text, as it has no invocation.
    void invokeTexts()
    {
        QCOMPARE(invokeText(Tab::Agents, "reviewer"), "use reviewer");
        QCOMPARE(invokeText(Tab::Commands, "review"), "/review");
        QCOMPARE(invokeText(Tab::Skills, "pdf"), "/pdf");
        QCOMPARE(invokeText(Tab::Mcps, "files"), "");
    }

    // Samples the texts instead of checking them in full, with at least one for each of the four
    // tabs.
    void tabTexts()
    {
        QCOMPARE(texts(Tab::Agents).loading, "Loading agents...");
        QCOMPARE(texts(Tab::Mcps).title, "MCP Servers");
        QCOMPARE(texts(Tab::Mcps).loading, "Loading MCP servers...");
        QCOMPARE(texts(Tab::Skills).hint, ".claude/skills/");
        QCOMPARE(texts(Tab::Commands).select, "Select a command");
    }

    // The width is the window less 32, held between 0 and 672. So 704 just reaches the upper
    // limit, 500 gives 468, and 20 would give -12 but ends at 0.
    void panelWidths_data()
    {
        QTest::addColumn<qreal>("window");
        QTest::addColumn<qreal>("width");
        QTest::newRow("wide window") << 1200.0 << 672.0;
        QTest::newRow("exactly enough") << 704.0 << 672.0;
        QTest::newRow("narrow: 16 px each side") << 500.0 << 468.0;
        QTest::newRow("tiny") << 20.0 << 0.0;
    }
    void panelWidths()
    {
        QFETCH(qreal, window);
        QFETCH(qreal, width);
        QCOMPARE(panelWidth(window), width);
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include after it is required
// because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestExtensionsRules)
#include "tst_extensionsrules.moc"
