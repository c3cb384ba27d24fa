/*
 * Drives the real companion program from outside: a test lays out settings files under a temporary
 * HOME and project, starts the program with that environment, sends it JSON requests and checks
 * the replies, the files on disk and the log. The order matters: init() makes fresh folders first,
 * then come the files a test needs, then a SidecarPeer, then started(), then the requests. req()
 * and listReq() build the messages, and SidecarPeer adds the id by which the reply is found again.
 * The introspection tests go one step further and let the program talk to live MCP server
 * processes, which must be gone when the test ends.
 */
#include "tests/sidecar/git/SidecarPeer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

// Agents, commands, skills and MCP servers from real files in a temporary HOME and project, and
// introspection of real MCP servers.
class TestExtensionService : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    // Environment for the program under test, with HOME set to m_home. A test that needs another
    // variable changes a copy, so this one stays the common base.
    QProcessEnvironment m_env;
    QString m_home;
    QString m_project;

    // Creates missing parent folders and replaces old content. A failed QVERIFY returns from this
    // helper only: the test is marked as failed, but its next statements still run.
    static void write(const QString& file, const QByteArray& content)
    {
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    // A file that can't be opened reads as empty. The hanging-server test relies on this while it
    // polls for a pid file that doesn't exist yet.
    static QByteArray read(const QString& file)
    {
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Throws on content that isn't JSON, and so on a missing file too, since that reads as empty
    // text. Use it only where the file must be there and be valid.
    static Json readJson(const QString& file)
    {
        const QByteArray data = read(file);
        return Json::parse(data.constData(), data.constData() + data.size());
    }

    // The type is set last and so wins over a "type" already in the fields. The id is not set
    // here: SidecarPeer::send() numbers each message.
    Json req(const char* type, Json fields = Json::object())
    {
        fields["type"] = type;
        return fields;
    }

    // Uses m_project, so it works only once init() has run.
    Json listReq(const char* type) { return req(type, {{"cwd", m_project.toStdString()}}); }

    static std::string everything() { return ORVAN_NODE_BIN_DIR "/mcp-server-everything"; }

    // Starts the example server on a free loopback port with the given transport.
    static std::unique_ptr<QProcess> startEverything(const QString& transport, quint16* port)
    {
        // Listening without a port number lets the system pick a free one. The number must be read
        // before close(), because a closed server reports port 0, and the socket must be closed
        // before the example server can bind the same port.
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost);
        *port = probe.serverPort();
        probe.close();
        auto server = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("PORT", QString::number(*port));
        server->setProcessEnvironment(env);
        server->setProcessChannelMode(QProcess::MergedChannels);
        // start() returns before the server has opened its port, so the caller has to go through
        // waitListening() before it hands out the address.
        server->start(QString::fromStdString(everything()), {transport});
        return server;
    }

    // Tries a new connection on each round, waiting up to 200 ms for it, until one succeeds or 30
    // seconds have passed. The connection carries no data and is dropped at once. False means that
    // the server never came up.
    static bool waitListening(QProcess& /*server*/, quint16 port)
    {
        return QTest::qWaitFor(
            [&]() {
                QTcpSocket socket;
                socket.connectToHost(QHostAddress::LocalHost, port);
                return socket.waitForConnected(200);
            },
            30000);
    }

    // A reply without "tools" gives an empty list instead of an exception, so the caller's check
    // on the names fails with the whole reply or list in view.
    static QStringList toolNames(const Json& reply)
    {
        QStringList names;
        for (const Json& tool : reply.value("tools", Json::array()))
            names << QString::fromStdString(tool["name"].get<std::string>());
        return names;
    }

private Q_SLOTS:
    // Qt Test runs this before each test function and again for each data row, so files from one
    // row can't show up in the next.
    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        m_home = m_root->filePath("home");
        m_project = m_root->filePath("project");
        QDir().mkpath(m_home);
        QDir().mkpath(m_project);
        m_env = QProcessEnvironment::systemEnvironment();
        m_env.insert("HOME", m_home);
        // A value inherited from the developer's shell could lead the program away from the
        // temporary HOME and to real settings.
        m_env.remove("CLAUDE_CONFIG_DIR");
    }

    // Destroying the QTemporaryDir deletes the whole tree. By then the test function has returned,
    // so its SidecarPeer is destroyed and the program has been shut down.
    void cleanup() { m_root.reset(); }

    void agentsFromProjectAndUser()
    {
        // The tools are a comma-separated string here, with a double space before Glob. The
        // expected list has the three names split and trimmed.
        write(m_project + "/.claude/agents/reviewer.md",
              "---\nname: reviewer\ndescription: Reviews code\ntools: Read, Grep,  Glob\n"
              "model: sonnet\ncolor: magenta\n---\nYou review code.\n");
        // Covers three things at once: CRLF line ends, tools as a YAML list, and a subfolder. The
        // subfolder shows only in filePath; the name stays "alpha", unlike commands, where the
        // folder becomes part of the name.
        write(m_project + "/.claude/agents/nested/alpha.md",
              "---\r\nname: alpha\r\ntools:\r\n  - Bash\r\n---\r\nBody\r\n");
        // Front matter that isn't valid YAML, and below it a file with no front matter at all:
        // both are left out of the reply without spoiling it for the others.
        write(m_project + "/.claude/agents/broken.md", "---\nname: [unclosed\n---\nBody\n");
        write(m_project + "/.claude/agents/plain.md", "No front matter here.\n");
        // Has usable front matter but the wrong extension, so it must not be listed.
        write(m_project + "/.claude/agents/notes.txt", "---\nname: not-markdown\n---\n");
        // Without a name in the front matter, the file name gives "reviewer". The project has an
        // agent of that name too, and both are expected: agents of different scopes don't hide
        // each other, unlike MCP servers. The quotes keep the colon as part of the description.
        write(m_home + "/.claude/agents/reviewer.md",
              "---\ndescription: \"Global: reviews, too\"\nmodel: inherit\n---\n");

        // Declared after the files are in place. Its destructor closes the program's input and
        // waits up to 10 seconds for it to exit before killing it.
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(listReq("agents:list"));
        const Json expected = Json::array({
            {{"name", "alpha"},
             {"scope", "project"},
             {"tools", {"Bash"}},
             {"filePath", (m_project + "/.claude/agents/nested/alpha.md").toStdString()}},
            {{"name", "reviewer"},
             {"scope", "project"},
             {"color", "magenta"},
             {"model", "sonnet"},
             {"tools", {"Read", "Grep", "Glob"}},
             {"description", "Reviews code"},
             {"filePath", (m_project + "/.claude/agents/reviewer.md").toStdString()}},
            {{"name", "reviewer"},
             {"scope", "global"},
             {"model", "inherit"},
             {"tools", Json::array()},
             {"description", "Global: reviews, too"},
             {"filePath", (m_home + "/.claude/agents/reviewer.md").toStdString()}},
        });
        // The comparison is on the dumped text, so the order of the entries counts, project before
        // global. A property that the file doesn't set must be absent, not null; only tools is
        // expected as an empty array.
        QCOMPARE_JSON(reply["agents"], expected);
        // Skipped files are named in the log, and the program goes on.
        QTRY_VERIFY(sidecar.standardError().contains("broken.md"));
        QVERIFY(sidecar.standardError().contains("plain.md"));
    }

    // A subfolder becomes a prefix with a colon: frontend/component.md is listed as
    // "frontend:component". The content is the whole file, front matter included, and $ARGUMENTS
    // comes back unreplaced.
    void commandsWithNamespaces()
    {
        write(m_project + "/.claude/commands/review.md", "Review $ARGUMENTS\n");
        write(m_project + "/.claude/commands/frontend/component.md",
              "---\ndescription: x\n---\nMake a component\n");
        write(m_home + "/.claude/commands/deploy.md", "Deploy it\n");

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(listReq("commands:list"));
        const Json expected = Json::array({
            {{"name", "frontend:component"},
             {"scope", "project"},
             {"content", "---\ndescription: x\n---\nMake a component\n"},
             {"filePath", (m_project + "/.claude/commands/frontend/component.md").toStdString()}},
            {{"name", "review"},
             {"scope", "project"},
             {"content", "Review $ARGUMENTS\n"},
             {"filePath", (m_project + "/.claude/commands/review.md").toStdString()}},
            {{"name", "deploy"},
             {"scope", "global"},
             {"content", "Deploy it\n"},
             {"filePath", (m_home + "/.claude/commands/deploy.md").toStdString()}},
        });
        QCOMPARE_JSON(reply["commands"], expected);
    }

    // A skill is a folder with a SKILL.md in it, and its name is the one in the front matter or
    // else the folder's. So pdf/ is listed as "pdf-tools", while writing/ keeps its folder name.
    void skillsFromFolders()
    {
        write(m_project + "/.claude/skills/pdf/SKILL.md",
              "---\nname: pdf-tools\ndescription: Works with PDF files\n---\nSteps\n");
        // No front matter is fine for a skill, whereas an agent file like this is skipped. The
        // entry then has a name but no description.
        write(m_project + "/.claude/skills/bare/SKILL.md", "Just instructions.\n");
        // A folder without SKILL.md is no skill, whatever else it holds.
        write(m_project + "/.claude/skills/empty/README.md", "no skill file\n");
        // Front matter that can't be parsed drops the skill; it does not fall back to the folder
        // name "bad".
        write(m_project + "/.claude/skills/bad/SKILL.md", "---\n: : :\n  - x\n---\n");
        write(m_home + "/.claude/skills/writing/SKILL.md", "---\ndescription: Writes\n---\n");

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(listReq("skills:list"));
        const Json expected = Json::array({
            {{"name", "bare"},
             {"scope", "project"},
             {"filePath", (m_project + "/.claude/skills/bare/SKILL.md").toStdString()}},
            {{"name", "pdf-tools"},
             {"scope", "project"},
             {"description", "Works with PDF files"},
             {"filePath", (m_project + "/.claude/skills/pdf/SKILL.md").toStdString()}},
            {{"name", "writing"},
             {"scope", "global"},
             {"description", "Writes"},
             {"filePath", (m_home + "/.claude/skills/writing/SKILL.md").toStdString()}},
        });
        QCOMPARE_JSON(reply["skills"], expected);
    }

    // Pairs each request type with the reply field that holds its list. The names differ for MCP:
    // "mcps:list" answers in "mcpServers".
    void listsWithoutAnyFiles_data()
    {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("field");
        QTest::newRow("agents") << "agents:list"
                                << "agents";
        QTest::newRow("commands") << "commands:list"
                                  << "commands";
        QTest::newRow("skills") << "skills:list"
                                << "skills";
        QTest::newRow("mcp servers") << "mcps:list"
                                     << "mcpServers";
    }

    // Neither .claude nor any settings file exists here. The reply must still hold its field as an
    // empty array, so that the receiver can loop over it without a special case.
    void listsWithoutAnyFiles()
    {
        QFETCH(QString, type);
        QFETCH(QString, field);
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const std::string t = type.toStdString();
        const Json reply = sidecar.request(req(t.c_str(), {{"cwd", m_project.toStdString()}}));
        QCOMPARE_JSON(reply[field.toStdString()], Json::array());
    }

    // With HOME as the working folder, the project's and the user's agent folders are the same
    // one. The file must come back once, as "global", not once for each scope.
    void homeAsProjectIsListedOnce()
    {
        write(m_home + "/.claude/agents/solo.md", "---\nname: solo\n---\n");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("agents:list", {{"cwd", m_home.toStdString()}}));
        QCOMPARE(reply["agents"].size(), 1u);
        QCOMPARE(reply["agents"][0]["scope"].get<std::string>(), "global");
    }

    void mcpServersFromEveryScope()
    {
        // One file holds two scopes: the "mcpServers" at the top are the user's, and those under
        // "projects", keyed by the project's path, are local. "shared" is defined in both and
        // again in .mcp.json, with a different command each time, so the reply shows which
        // definition won.
        write(
            m_home + "/.claude.json",
            QByteArray("{\n  \"numStartups\": 3,\n  \"mcpServers\": {\n    \"shared\": {\"type\": "
                       "\"stdio\", \"command\": \"user-cmd\", \"args\": []},\n    \"web\": "
                       "{\"type\": \"http\", \"url\": \"https://example.com/mcp\", \"headers\": "
                       "{\"Authorization\": \"Bearer t\"}}\n  },\n  \"projects\": {\n    \"") +
                m_project.toUtf8() +
                "\": {\n      \"allowedTools\": [],\n      \"mcpServers\": {\n        \"shared\": "
                "{\"type\": \"stdio\", \"command\": \"local-cmd\", \"args\": [\"-x\"], \"env\": "
                "{\"K\": \"V\"}},\n        \"events\": {\"type\": \"sse\", \"url\": "
                "\"http://127.0.0.1:9/sse\"}\n      }\n    }\n  }\n}");
        // Neither "shared" nor "team" has a type here, and "team" is expected with transport
        // "stdio". "weird" has a type that the listing doesn't know and is left out, while its
        // neighbour is still listed.
        write(m_project + "/.mcp.json",
              "{\"mcpServers\": {\n            \"shared\": {\"command\": \"project-cmd\"},\n       "
              "     \"team\": {\"command\": \"npx\", \"args\": [\"-y\", \"pkg\"]},\n            "
              "\"weird\": {\"type\": \"ws\", \"url\": \"ws://x\"}\n        }}");

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(listReq("mcps:list"));
        const std::string userFile = (m_home + "/.claude.json").toStdString();
        const std::string projectFile = (m_project + "/.mcp.json").toStdString();
        // "shared" is used from the nearest scope only, as the CLI does.
        const Json expected = Json::array({
            {{"name", "shared"},
             {"scope", "local"},
             {"transport", "stdio"},
             {"command", "local-cmd"},
             {"args", {"-x"}},
             {"env", {{"K", "V"}}},
             {"filePath", userFile}},
            {{"name", "events"},
             {"scope", "local"},
             {"transport", "sse"},
             {"url", "http://127.0.0.1:9/sse"},
             {"filePath", userFile}},
            {{"name", "team"},
             {"scope", "project"},
             {"transport", "stdio"},
             {"command", "npx"},
             {"args", {"-y", "pkg"}},
             {"filePath", projectFile}},
            {{"name", "web"},
             {"scope", "user"},
             {"transport", "http"},
             {"url", "https://example.com/mcp"},
             {"headers", {{"Authorization", "Bearer t"}}},
             {"filePath", userFile}},
        });
        QCOMPARE_JSON(reply["mcpServers"], expected);
    }

    // The user's file can't be parsed, but the servers from the project's own file must still be
    // listed.
    void mcpListSurvivesBrokenConfig()
    {
        write(m_home + "/.claude.json", "{ not json");
        write(m_project + "/.mcp.json", "{\"mcpServers\": {\"team\": {\"command\": \"npx\"}}}");
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(listReq("mcps:list"));
        QCOMPARE(reply["mcpServers"].size(), 1u);
        QCOMPARE(reply["mcpServers"][0]["name"].get<std::string>(), "team");
    }

    // The file is given relative to the temporary root. Local and user share one file and differ
    // only in where in it the server goes.
    void mcpAddWritesTheFileOfItsScope_data()
    {
        QTest::addColumn<QString>("scope");
        QTest::addColumn<QString>("file");
        QTest::newRow("local") << "local"
                               << "home/.claude.json";
        QTest::newRow("project") << "project"
                                 << "project/.mcp.json";
        QTest::newRow("user") << "user"
                              << "home/.claude.json";
    }

    void mcpAddWritesTheFileOfItsScope()
    {
        QFETCH(QString, scope);
        QFETCH(QString, file);

        // Keys the app knows nothing about, in an order of their own, must all stay.
        const QByteArray original =
            QByteArray(
                "{\n  \"zeta\": 1,\n  \"oauthAccount\": {\"emailAddress\": \"a@b.c\", \"nested\": "
                "[1, 2.5, null, true]},\n  \"mcpServers\": {\"existing\": {\"type\": \"stdio\", "
                "\"command\": \"x\", \"args\": []}},\n  \"projects\": {\"") +
            m_project.toUtf8() +
            "\": {\"allowedTools\": [\"Bash\"], \"hasTrustDialogAccepted\": true}},\n  \"alpha\": "
            "\"ünïcode\"\n}";
        write(m_home + "/.claude.json", original);
        // Sets a known state for the permission check after the save, which would otherwise depend
        // on the umask. The mask 0x0077 in that check covers Qt's bits for group and others, so
        // the result must be empty.
        QFile::setPermissions(m_home + "/.claude.json",
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        write(m_project + "/.mcp.json", "{\"mcpServers\": {}, \"other\": [3, 2, 1]}");
        const QString path = m_root->filePath(file);
        // Must be read before the request, since the expected result is built by adding the new
        // server to this old state.
        Json before = readJson(path);

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("mcp:add", {{"cwd", m_project.toStdString()},
                                                           {"name", "files"},
                                                           {"transport", "stdio"},
                                                           {"command", "npx"},
                                                           {"args", {"-y", "pkg"}},
                                                           {"env", {{"TOKEN", "abc"}}},
                                                           {"scope", scope.toStdString()}}));
        // The id is "msg-1" because this is the first message of a new SidecarPeer. A request put
        // in front of it would shift the number.
        QCOMPARE_JSON(reply, Json({{"type", "mcp:add"}, {"id", "msg-1"}, {"success", true}}));

        // The file is the old one plus the new server, key order included.
        const std::string projectKey = m_project.toStdString();
        // For "local", the project's entry has no "mcpServers" yet, so operator[] adds it after
        // the existing keys, just as the program has to in the file. For "project", `before` is
        // the content of .mcp.json, so the top-level object is the right one there as well.
        Json* target = scope == "local" ? &before["projects"][projectKey]["mcpServers"]
                                        : &before["mcpServers"];
        (*target)["files"] = {{"type", "stdio"},
                              {"command", "npx"},
                              {"args", {"-y", "pkg"}},
                              {"env", {{"TOKEN", "abc"}}}};
        QCOMPARE_JSON(readJson(path), before);
        // The settings file stays the owner's alone, as it was.
        QCOMPARE(QFileInfo(m_home + "/.claude.json").permissions() & 0x0077,
                 QFileDevice::Permissions());

        // The listing shows it in its scope.
        const Json listed = sidecar.request(listReq("mcps:list"));
        bool found = false;
        for (const Json& s : listed["mcpServers"])
            found |= s["name"] == "files" && s["scope"] == scope.toStdString();
        QVERIFY(found);
    }

    // No settings file exists at the start, so the program has to create one holding nothing but
    // the new server. The request's "transport" is stored under the key "type".
    void mcpAddRemoteServerToNewFile()
    {
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply =
            sidecar.request(req("mcp:add", {{"cwd", m_project.toStdString()},
                                            {"name", "web"},
                                            {"transport", "http"},
                                            {"url", "https://example.com/mcp"},
                                            {"headers", {{"Authorization", "Bearer x"}}},
                                            {"scope", "user"}}));
        QVERIFY2(reply.value("success", false), reply.dump().c_str());
        QCOMPARE_JSON(readJson(m_home + "/.claude.json"),
                      Json({{"mcpServers",
                             {{"web",
                               {{"type", "http"},
                                {"url", "https://example.com/mcp"},
                                {"headers", {{"Authorization", "Bearer x"}}}}}}}}));
        // Server settings hold secrets: the new file is the owner's alone.
        QCOMPARE(QFileInfo(m_home + "/.claude.json").permissions() & 0x0077,
                 QFileDevice::Permissions());
    }

    // Each row is the body of an "mcp:add" request and a part of the error it must give. The body
    // is incomplete where that doesn't matter: the "unknown scope" row names no transport and
    // still gets as far as the scope check.
    void mcpAddRefusals_data()
    {
        QTest::addColumn<QByteArray>("fields");
        QTest::addColumn<QString>("error");

        // Works only together with the file that the test writes, which already holds a server
        // called "existing" at user level.
        QTest::newRow("name taken")
            << QByteArray("{\"name\":\"existing\",\"command\":\"x\",\"scope\":\"user\"}")
            << "MCP server existing already exists in user config";
        QTest::newRow("name with space")
            << QByteArray("{\"name\":\"my server\",\"command\":\"x\"}") << "Invalid server name";
        QTest::newRow("stdio without command")
            << QByteArray("{\"name\":\"a\",\"transport\":\"stdio\"}")
            << "Command is required for stdio transport";
        QTest::newRow("http without url") << QByteArray("{\"name\":\"a\",\"transport\":\"http\"}")
                                          << "URL must be an http or https address";
        QTest::newRow("sse with file url")
            << QByteArray("{\"name\":\"a\",\"transport\":\"sse\",\"url\":\"file:///etc/passwd\"}")
            << "URL must be an http or https address";
        QTest::newRow("unknown transport")
            << QByteArray("{\"name\":\"a\",\"transport\":\"ws\",\"url\":\"ws://x\"}")
            << "Unknown transport: ws";
        QTest::newRow("unknown scope")
            << QByteArray("{\"name\":\"a\",\"command\":\"x\",\"scope\":\"team\"}")
            << "Unknown scope: team";
    }

    void mcpAddRefusals()
    {
        QFETCH(QByteArray, fields);
        QFETCH(QString, error);
        const QByteArray original =
            "{\"mcpServers\": {\"existing\": {\"command\": \"x\"}}, \"k\": [1]}";
        write(m_home + "/.claude.json", original);
        Json request = Json::parse(fields.toStdString());
        request["type"] = "mcp:add";
        request["cwd"] = m_project.toStdString();
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(request);
        // The default is true on purpose: a reply without "success", such as the empty object
        // after a timeout, fails here instead of passing as a refusal.
        QCOMPARE(reply.value("success", true), false);
        QVERIFY2(QString::fromStdString(reply.value("error", "")).contains(error),
                 reply.dump().c_str());
        // Compares bytes, not parsed JSON: a refused request must not even reformat the file. Nor
        // may it leave a new .mcp.json behind.
        QCOMPARE(read(m_home + "/.claude.json"), original);
        QVERIFY(!QFileInfo::exists(m_project + "/.mcp.json"));
    }

    // A settings file cut off in the middle can't be merged with a new server. The request must
    // fail and keep the bytes as they are, because writing a new file would lose what the user
    // could still repair.
    void mcpAddLeavesBrokenConfigAlone()
    {
        const QByteArray broken = "{\"mcpServers\": {\"a\": ";
        write(m_home + "/.claude.json", broken);
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(req("mcp:add", {{"cwd", m_project.toStdString()},
                                                           {"name", "b"},
                                                           {"command", "x"},
                                                           {"scope", "user"}}));
        QCOMPARE(reply.value("success", true), false);
        QVERIFY2(reply.value("error", "").find("not valid JSON") != std::string::npos,
                 reply.dump().c_str());
        QCOMPARE(read(m_home + "/.claude.json"), broken);
    }

    void introspectEverythingOverEachTransport_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("stdio") << "stdio";
        QTest::newRow("streamable http") << "http";
        QTest::newRow("sse") << "sse";
    }

    void introspectEverythingOverEachTransport()
    {
        QFETCH(QString, transport);
        const QByteArray envSecret = "env-secret-7f3a9";
        const QByteArray headerSecret = "header-secret-51c2e";
        Json request = req("mcp:introspect",
                           {{"serverName", "everything"}, {"transport", transport.toStdString()}});
        // Stays null for stdio, where the companion program starts the server itself.
        std::unique_ptr<QProcess> server;
        // QVERIFY leaves the function at once when it fails, so the server is stopped by a guard
        // and not by code at the end. Locals are destroyed in reverse order: first the companion
        // program ends, then this guard kills the server, then the QProcess goes.
        auto stopServer = qScopeGuard([&server]() {
            if (server) {
                server->kill();
                server->waitForFinished();
            }
        });
        if (transport == "stdio") {
            request["command"] = everything();
            request["args"] = {"stdio"};
            // The secret travels by the channel that fits the transport, an environment variable
            // here and a header below. Both values are distinctive enough that finding one in the
            // log can't be chance.
            request["env"] = {{"MY_TOKEN", envSecret.toStdString()}};
        } else {
            quint16 port = 0;
            // The request and the server use different words for the same thing: "http" is started
            // as "streamableHttp" and answers under /mcp, while "sse" is the same word in all
            // three places.
            server = startEverything(transport == "http" ? "streamableHttp" : "sse", &port);
            QVERIFY(waitListening(*server, port));
            request["url"] = QString("http://127.0.0.1:%1/%2")
                                 .arg(port)
                                 .arg(transport == "http" ? "mcp" : "sse")
                                 .toStdString();
            request["headers"] = {{"X-Api-Key", headerSecret.toStdString()}};
        }

        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        // Longer than the program's own 30-second limit, so a slow server shows up as that limit's
        // error message and not as a missing reply.
        const Json reply = sidecar.request(request, 40000);
        // An empty object, which is what a timeout gives, would pass this check. The check on the
        // names below catches that case.
        QVERIFY2(!reply.contains("error"), reply.dump().c_str());
        const QStringList names = toolNames(reply);
        QVERIFY2(names.contains("echo") && names.contains("get-sum"), qPrintable(names.join(',')));
        for (const Json& tool : reply["tools"]) {
            if (tool["name"] == "echo")
                QCOMPARE(tool.value("description", ""),
                         std::string("Echoes back the input string"));
        }
        // Secrets go to the server and nowhere else.
        const QByteArray log = sidecar.standardError();
        QVERIFY(!log.contains(envSecret));
        QVERIFY(!log.contains(headerSecret));
    }

    // Each row is a launch description and the beginning of the error expected for it.
    void introspectFailures_data()
    {
        QTest::addColumn<QByteArray>("launch");
        QTest::addColumn<QString>("error");

        // The message has to carry both the exit code, 3, and the text about the missing
        // configuration, so that the user learns why the server stopped.
        QTest::newRow("server exits at once")
            << QByteArray("{\"transport\":\"stdio\",\"command\":\"node\",\"args\":["
                          "\"" ORVAN_MCP_SUPPORT_DIR "/exit.js\"]}")
            << "The MCP server exited before it answered (exit code 3): boom: configuration "
               "missing";
        QTest::newRow("command missing")
            << QByteArray("{\"transport\":\"stdio\",\"command\":\"/no/such/server\",\"args\":[]}")
            << "Could not start /no/such/server";
        QTest::newRow("nothing listening")
            << QByteArray("{\"transport\":\"http\",\"url\":\"http://127.0.0.1:9/mcp\"}")
            << "Could not reach the MCP server";
        QTest::newRow("not http") << QByteArray(
                                         "{\"transport\":\"sse\",\"url\":\"file:///etc/hosts\"}")
                                  << "Not an http or https address";
    }

    void introspectFailures()
    {
        QFETCH(QByteArray, launch);
        QFETCH(QString, error);
        Json request = Json::parse(launch.toStdString());
        request["type"] = "mcp:introspect";
        request["serverName"] = "broken";
        SidecarPeer sidecar(m_env);
        QVERIFY(sidecar.started());
        const Json reply = sidecar.request(request, 40000);
        // A failure still has "tools", as an empty array next to the error, so the receiver can
        // read the field in either case.
        QCOMPARE_JSON(reply["tools"], Json::array());
        QVERIFY2(QString::fromStdString(reply.value("error", "")).startsWith(error),
                 reply.dump().c_str());
    }

    // Checks that one stuck server neither blocks other requests nor outlives its time limit. The
    // last step relies on Linux's /proc: a process counts as gone when its cmdline entry has
    // vanished, or when its stat shows state Z, meaning it has ended but its parent hasn't
    // collected it yet.
    void introspectHangingServerEndsInTimeAndCleansUp()
    {
        const QString pidFile = m_root->filePath("hang.pids");
        // The probe's 30 s limit, shortened so the test need not wait it out.
        QProcessEnvironment env = m_env;
        env.insert("ORVAN_MCP_PROBE_MS", "3000");
        SidecarPeer sidecar(env);
        QVERIFY(sidecar.started());
        QElapsedTimer clock;
        clock.start();
        // Uses send() and not request(), which would wait for the reply and leave no time in which
        // to try other requests.
        const std::string id = sidecar.send(
            req("mcp:introspect", {{"serverName", "hang"},
                                   {"transport", "stdio"},
                                   {"command", "node"},
                                   {"args", {ORVAN_MCP_SUPPORT_DIR "/hang.js"}},
                                   {"env", {{"HANG_PID_FILE", pidFile.toStdString()}}}}));
        // Two lines mean that both the server and its helper have written their pids. Going on
        // earlier could leave one of them out of the final check.
        QTRY_VERIFY_WITH_TIMEOUT(read(pidFile).count('\n') == 2, 20000);
        // Meanwhile other requests are answered.
        QCOMPARE(sidecar.request({{"type", "ping"}}, 5000).value("type", ""), std::string("pong"));
        QCOMPARE(sidecar.request(listReq("agents:list"), 5000)["agents"].size(), 0u);

        // Replies are stored by id as they come in, so this one is found even if it arrived during
        // the two requests above.
        const auto reply = sidecar.waitReply(id, 20000);
        QVERIFY(reply);
        // The clock started before the request was sent, so the 8 seconds cover the 3-second limit
        // plus starting node and answering the other requests. The unshortened limit of 30 seconds
        // would fail here.
        QVERIFY(clock.elapsed() < 8000);
        QVERIFY2(reply->value("error", "").find("did not answer within 3 seconds") !=
                     std::string::npos,
                 reply->dump().c_str());
        // The server ignores SIGTERM and has a helper: both are gone a little later.
        for (const QByteArray& pid : read(pidFile).trimmed().split('\n'))
            QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists("/proc/" + pid + "/cmdline") ||
                                         read("/proc/" + pid + "/stat").contains(") Z "),
                                     10000);
    }
};

// Provides a main() with a QCoreApplication, so the tests run without a display but still have the
// event handling that QProcess signals and the timed waits need.
QTEST_GUILESS_MAIN(TestExtensionService)
#include "tst_extensionservice.moc"
