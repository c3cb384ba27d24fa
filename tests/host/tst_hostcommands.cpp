#include "host/HostCommands.h"
#include "host/HostProcess.h"
#include "host/KnownEditors.h"
#include "support/PrivateBus.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <clocale>
#include <map>
#include <memory>
#include <optional>

#ifdef Q_OS_LINUX
#include "host/platform/linux/DesktopEntry.h"

#include <QDBusConnection>
#endif

namespace {

// Stands for "no value" in tables of texts.
const QString kNone = QStringLiteral("<none>");

const QString kLoggedOut = QStringLiteral(
    R"({"logged_in":false,"email":null,"org_name":null,"subscription_type":null,"auth_method":null})");
const QString kNoGitConfig = QStringLiteral(
    R"({"user_name":null,"user_email":null,"signing_key":null,"gpg_sign":false,"default_branch":null,"credential_helper":null})");

QString show(const Result<Json>& result)
{
    return result ? QString::fromStdString(result.value().dump())
                  : QStringLiteral("failure: ") + result.error();
}

void write(const QString& file, const QByteArray& content, bool executable = false)
{
    QDir().mkpath(QFileInfo(file).absolutePath());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
    f.close();
    if (executable)
        f.setPermissions(f.permissions() | QFile::ExeOwner | QFile::ExeUser);
}

// A program that writes the arguments it was started with to `argsFile`, each followed by NUL.
void writeRecorder(const QString& program, const QString& argsFile)
{
    write(program,
          "#!/bin/sh\nprintf '%s\\0' \"$@\" > '" + argsFile.toUtf8() + ".part' && /bin/mv '" +
              argsFile.toUtf8() + ".part' '" + argsFile.toUtf8() + "'\n",
          true);
}

// What a recorder was started with, once it has written it.
QStringList recorded(const QString& argsFile)
{
    if (!QTest::qWaitFor([&] { return QFile::exists(argsFile); }, 10000))
        return {QStringLiteral("<not started>")};
    QFile f(argsFile);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QByteArray data = f.readAll();
    data.chop(1);
    QStringList args;
    for (const QByteArray& arg : data.split('\0'))
        args << QString::fromUtf8(arg);
    return args;
}

} // namespace

// Stands in for the file manager's bus service and keeps what it was asked to show.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QList<QStringList> shown;
    QStringList startupIds;

public Q_SLOTS:
    void ShowItems(const QStringList& uris, const QString& startupId)
    {
        shown << uris;
        startupIds << startupId;
    }
};

class TestHostCommands : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_root;
    std::unique_ptr<HostCommands> m_commands;
    std::map<QByteArray, std::optional<QByteArray>> m_savedEnv;
    QByteArray m_path;                 // the search path the tests started with
    std::unique_ptr<PrivateBus> m_bus; // a session bus of the tests' own
    QString m_busAddress;

    QString path(const QString& relative) const { return m_root->filePath(relative); }
    QString placed(QString text) const
    {
        return text.replace(QStringLiteral("{root}"), m_root->path());
    }

    void setEnv(const char* name, const QByteArray& value)
    {
        remember(name);
        qputenv(name, value);
    }
    void unsetEnv(const char* name)
    {
        remember(name);
        qunsetenv(name);
    }
    void remember(const char* name)
    {
        if (m_savedEnv.count(name))
            return;
        m_savedEnv[name] =
            qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt;
    }

    // Runs one command and waits for its answer, which must come once and after run() returned.
    Result<Json> call(const QString& name, const Json& args = Json::object())
    {
        struct Answers {
            std::optional<Result<Json>> last;
            int count = 0;
            bool returned = false;
            bool early = false;
        };
        auto answers = std::make_shared<Answers>();
        m_commands->run(name, args, [answers](Result<Json> result) {
            ++answers->count;
            answers->early = answers->early || !answers->returned;
            answers->last = std::move(result);
        });
        answers->returned = true;
        if (!QTest::qWaitFor([&] { return answers->last.has_value(); }, 60000))
            return Failure{QStringLiteral("test: no answer")};
        // A second answer would be queued right behind the first.
        QCoreApplication::processEvents();
        if (answers->early)
            return Failure{QStringLiteral("test: answered inside run()")};
        if (answers->count != 1)
            return Failure{QStringLiteral("test: answered %1 times").arg(answers->count)};
        return *answers->last;
    }

    void gitSet(const QString& key, const QString& value)
    {
        QProcess git;
        git.start(QStringLiteral("git"),
                  {QStringLiteral("config"), QStringLiteral("--global"), key, value});
        QVERIFY(git.waitForFinished(30000));
        QCOMPARE(git.exitCode(), 0);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Failure texts come from the system in the user's language; these tests read English.
        std::setlocale(LC_MESSAGES, "C");
        m_path = qgetenv("PATH");

        m_bus = std::make_unique<PrivateBus>();
        m_busAddress = m_bus->address();
        if (m_busAddress.isEmpty())
            return;
        qputenv("DBUS_SESSION_BUS_ADDRESS", m_busAddress.toUtf8());
    }

    void cleanupTestCase() { m_bus.reset(); }

    void init()
    {
        m_root = std::make_unique<QTemporaryDir>();
        QVERIFY(m_root->isValid());
        setEnv("HOME", path("home").toUtf8());
        setEnv("XDG_CONFIG_HOME", path("config").toUtf8());
        setEnv("XDG_CONFIG_DIRS", path("etc-xdg").toUtf8());
        setEnv("XDG_DATA_HOME", path("data").toUtf8());
        setEnv("XDG_DATA_DIRS", path("system").toUtf8());
        setEnv("GIT_CONFIG_NOSYSTEM", "1");
        setEnv("ORVAN_CLAUDE_PATH", path("no-claude").toUtf8());
        for (const char* name :
             {"XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
              "GNOME_DESKTOP_SESSION_ID", "GIT_CONFIG_GLOBAL", "ANTHROPIC_API_KEY",
              "ANTHROPIC_AUTH_TOKEN", "CLAUDE_CODE_OAUTH_TOKEN", "CLAUDE_CONFIG_DIR", "LC_ALL",
              "LC_MESSAGES", "LANG", "LANGUAGE"})
            unsetEnv(name);
        for (const char* dir :
             {"home", "config", "data/applications", "system/applications", "empty"})
            QVERIFY(QDir().mkpath(path(dir)));
        m_commands = std::make_unique<HostCommands>();
    }

    void cleanup()
    {
        m_commands.reset();
        for (const auto& [name, value] : m_savedEnv) {
            if (value)
                qputenv(name.constData(), *value);
            else
                qunsetenv(name.constData());
        }
        m_savedEnv.clear();
        m_root.reset();
    }

    // --- How answers are formed ---

    void claudeAuthStatusAnswer_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("expected");

        QTest::newRow("logged in with a subscription")
            << true
            << QByteArray(R"({"loggedIn":true,"email":"ada@example.com","subscriptionType":"max"})")
            << R"({"logged_in":true,"email":"ada@example.com","org_name":null,"subscription_type":"max","auth_method":null})";
        QTest::newRow("every field")
            << true
            << QByteArray(
                   R"({"authMethod":"claude.ai","orgName":"Acme","email":"a@acme.dev","loggedIn":true,"subscriptionType":"pro"})")
            << R"({"logged_in":true,"email":"a@acme.dev","org_name":"Acme","subscription_type":"pro","auth_method":"claude.ai"})";
        QTest::newRow("the CLI's answer for an API key")
            << true
            << QByteArray("{\n  \"loggedIn\": true,\n  \"authMethod\": \"api_key\",\n  "
                          "\"apiProvider\": \"firstParty\",\n  \"loginExpiresAt\": null,\n  "
                          "\"apiKeySource\": \"ANTHROPIC_API_KEY\"\n}\n")
            << R"({"logged_in":true,"email":null,"org_name":null,"subscription_type":null,"auth_method":"api_key"})";
        QTest::newRow("logged out with status 0 keeps its texts")
            << true << QByteArray(R"({"loggedIn":false,"authMethod":"none"})")
            << R"({"logged_in":false,"email":null,"org_name":null,"subscription_type":null,"auth_method":"none"})";
        QTest::newRow("non-zero exit")
            << false << QByteArray(R"({"loggedIn":true,"email":"ada@example.com"})") << kLoggedOut;
        QTest::newRow("could not start") << false << QByteArray() << kLoggedOut;
        QTest::newRow("loggedIn is the text true")
            << true << QByteArray(R"({"loggedIn":"true"})") << kLoggedOut;
        QTest::newRow("loggedIn is 1") << true << QByteArray(R"({"loggedIn":1})") << kLoggedOut;
        QTest::newRow("fields that are not texts")
            << true
            << QByteArray(
                   R"({"loggedIn":true,"email":42,"orgName":null,"subscriptionType":["max"],"authMethod":{"kind":"oauth"}})")
            << R"({"logged_in":true,"email":null,"org_name":null,"subscription_type":null,"auth_method":null})";
        QTest::newRow("white space around the value")
            << true << QByteArray("\n  {\"loggedIn\":true}  \n")
            << R"({"logged_in":true,"email":null,"org_name":null,"subscription_type":null,"auth_method":null})";
        QTest::newRow("text after the value")
            << true << QByteArray(R"({"loggedIn":true} done)") << kLoggedOut;
        QTest::newRow("two values")
            << true << QByteArray("{\"loggedIn\":true}\n{\"loggedIn\":true}\n") << kLoggedOut;
        QTest::newRow("not JSON") << true << QByteArray("Logged in as ada") << kLoggedOut;
        QTest::newRow("invalid UTF-8 in a text")
            << true << QByteArray("{\"loggedIn\":true,\"email\":\"a\xff\"}") << kLoggedOut;
        QTest::newRow("an array") << true << QByteArray(R"([{"loggedIn":true}])") << kLoggedOut;
        QTest::newRow("no output") << true << QByteArray() << kLoggedOut;
    }
    void claudeAuthStatusAnswer()
    {
        QFETCH(bool, succeeded);
        QFETCH(QByteArray, out);
        QFETCH(QString, expected);
        QCOMPARE(show(HostCommandAnswers::claudeAuthStatus(ProcessOutput{succeeded, out})),
                 expected);
    }

    void gitConfigValue_data()
    {
        QTest::addColumn<bool>("succeeded");
        QTest::addColumn<QByteArray>("out");
        QTest::addColumn<QString>("expected");
        QTest::newRow("value and its line feed") << true << QByteArray("main\n") << "main";
        QTest::newRow("white space around")
            << true << QByteArray("  Ada Lovelace \r\n") << "Ada Lovelace";
        QTest::newRow("inner spaces kept")
            << true << QByteArray("store --file /x y\n") << "store --file /x y";
        QTest::newRow("empty") << true << QByteArray() << kNone;
        QTest::newRow("blank") << true << QByteArray(" \n\t\n") << kNone;
        QTest::newRow("non-zero exit") << false << QByteArray("main\n") << kNone;
        QTest::newRow("invalid UTF-8 replaced")
            << true << QByteArray("caf\xff\n") << QStringLiteral("caf\uFFFD");
    }
    void gitConfigValue()
    {
        QFETCH(bool, succeeded);
        QFETCH(QByteArray, out);
        QFETCH(QString, expected);
        QCOMPARE(HostCommandAnswers::gitConfigValue(ProcessOutput{succeeded, out}).value_or(kNone),
                 expected);
    }

    void gitConfigRecord_data()
    {
        QTest::addColumn<QStringList>("values");
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing set") << QStringList(6, kNone) << kNoGitConfig;
        QTest::newRow("everything set")
            << QStringList{"Ada", "ada@example.com", "ABCD", "true", "main", "osxkeychain"}
            << R"({"user_name":"Ada","user_email":"ada@example.com","signing_key":"ABCD","gpg_sign":true,"default_branch":"main","credential_helper":"osxkeychain"})";
        QTest::newRow("gpgsign in capitals")
            << QStringList{kNone, kNone, kNone, "TRUE", kNone, kNone} << kNoGitConfig;
    }
    void gitConfigRecord()
    {
        QFETCH(QStringList, values);
        QFETCH(QString, expected);
        HostCommandAnswers::GitConfigValues config;
        for (std::size_t i = 0; i < config.size(); ++i) {
            if (values[qsizetype(i)] != kNone)
                config[i] = values[qsizetype(i)];
        }
        QCOMPARE(show(HostCommandAnswers::gitConfig(config)), expected);
    }

    void knownEditors_data()
    {
        QTest::addColumn<QString>("bundleId");
        QTest::addColumn<QString>("expected");
        QTest::newRow("VS Code") << "com.microsoft.VSCode"
                                 << "VS Code";
        QTest::newRow("Cursor") << "com.todesktop.230313mzl4w4u92"
                                << "Cursor";
        QTest::newRow("one name for two versions") << "com.sublimetext.3"
                                                   << "Sublime Text";
        QTest::newRow("last row") << "abnerworks.Typora"
                                  << "Typora";
        QTest::newRow("case counts") << "com.microsoft.vscode"
                                     << "";
        QTest::newRow("whole identifier only") << "com.microsoft.VSCode.helper"
                                               << "";
        QTest::newRow("unknown") << "org.gnome.TextEditor"
                                 << "";
    }
    void knownEditors()
    {
        QFETCH(QString, bundleId);
        QFETCH(QString, expected);
        QCOMPARE(KnownEditors::name(bundleId), expected);
    }

    void startDetached_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("expected");
        QTest::newRow("executable") << "{root}/tool"
                                    << "started";
        QTest::newRow("name not on the search path") << "orvan-no-such-program"
                                                     << "No such file or directory (os error 2)";
        QTest::newRow("missing path") << "{root}/missing"
                                      << "No such file or directory (os error 2)";
        QTest::newRow("not executable") << "{root}/plain"
                                        << "Permission denied (os error 13)";
        QTest::newRow("a folder") << "{root}/home"
                                  << "Permission denied (os error 13)";
    }
    void startDetached()
    {
        QFETCH(QString, program);
        QFETCH(QString, expected);
        write(path("tool"), "#!/bin/sh\nexit 0\n", true);
        write(path("plain"), "#!/bin/sh\nexit 0\n");
        const Result<void> started = HostProcess::startDetached(placed(program), {});
        QCOMPARE(started ? QStringLiteral("started") : started.error(), expected);
    }

    // --- Commands ---

    void refusesBadArguments_data()
    {
        QTest::addColumn<QString>("command");
        QTest::addColumn<QString>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path missing")
            << "open_in_editor"
            << R"({"bundleId":"code.desktop"})"
            << "invalid args `path` for command `open_in_editor`: missing required key path";
        QTest::newRow("bundleId missing") << "open_in_editor"
                                          << R"({"path":"/tmp/a.md"})"
                                          << "invalid args `bundleId` for command "
                                             "`open_in_editor`: missing required key bundleId";
        QTest::newRow("path a number")
            << "open_in_editor"
            << R"({"path":3,"bundleId":"code.desktop"})"
            << "invalid args `path` for command `open_in_editor`: expected a string, got number";
        QTest::newRow("bundleId null")
            << "open_in_editor"
            << R"({"path":"/tmp/a.md","bundleId":null})"
            << "invalid args `bundleId` for command `open_in_editor`: expected a string, got null";
        QTest::newRow("arguments not an object")
            << "reveal_in_finder"
            << R"(["/tmp/a.md"])"
            << "invalid args `path` for command `reveal_in_finder`: missing required key path";
        QTest::newRow("path a list")
            << "reveal_in_finder"
            << R"({"path":["/tmp/a.md"]})"
            << "invalid args `path` for command `reveal_in_finder`: expected a string, got array";
        QTest::newRow("unknown command") << "delete_everything"
                                         << "{}"
                                         << "Unknown command: delete_everything";
        QTest::newRow("names are exact") << "Get_Git_Config"
                                         << "{}"
                                         << "Unknown command: Get_Git_Config";
        QTest::newRow("no name") << ""
                                 << "{}"
                                 << "Unknown command: ";
    }
    void refusesBadArguments()
    {
        QFETCH(QString, command);
        QFETCH(QString, args);
        QFETCH(QString, expected);
        QCOMPARE(show(call(command, Json::parse(args.toStdString()))),
                 QStringLiteral("failure: ") + expected);
    }

    void gitConfig_data()
    {
        QTest::addColumn<QStringList>("settings"); // key, value, key, value...
        QTest::addColumn<QString>("expected");
        QTest::newRow("nothing set") << QStringList() << kNoGitConfig;
        QTest::newRow("everything set, trimmed")
            << QStringList{"user.name",          "  Ada Lovelace  ",
                           "user.email",         "ada@example.com",
                           "user.signingkey",    "ABCD1234",
                           "commit.gpgsign",     "true",
                           "init.defaultBranch", "trunk",
                           "credential.helper",  "store --file /tmp/my creds"}
            << R"({"user_name":"Ada Lovelace","user_email":"ada@example.com","signing_key":"ABCD1234","gpg_sign":true,"default_branch":"trunk","credential_helper":"store --file /tmp/my creds"})";
        for (const char* value : {"True", "yes", "1"}) {
            QTest::addRow("gpgsign %s", value)
                << QStringList{"commit.gpgsign", value} << kNoGitConfig;
        }
        QTest::newRow("gpgsign true with spaces")
            << QStringList{"commit.gpgsign", " true "}
            << R"({"user_name":null,"user_email":null,"signing_key":null,"gpg_sign":true,"default_branch":null,"credential_helper":null})";
        QTest::newRow("blank name") << QStringList{"user.name", "   "} << kNoGitConfig;
        const QString helper = QStringLiteral("!f() { echo \"password=$(cat ~/.pw)\"; }; f");
        QTest::newRow("credential helper passed through")
            << QStringList{"credential.helper", helper}
            << "{\"user_name\":null,\"user_email\":null,\"signing_key\":null,\"gpg_sign\":false,"
               "\"default_branch\":null,\"credential_helper\":\"!f() { echo \\\"password=$(cat "
               "~/.pw)\\\"; }; f\"}";
    }
    void gitConfig()
    {
        QFETCH(QStringList, settings);
        QFETCH(QString, expected);
        for (qsizetype i = 0; i + 1 < settings.size(); i += 2)
            gitSet(settings[i], settings[i + 1]);
        QCOMPARE(show(call(QStringLiteral("get_git_config"))), expected);
    }

    void gitConfigWithoutGit()
    {
        setEnv("PATH", path("empty").toUtf8());
        QCOMPARE(show(call(QStringLiteral("get_git_config"))), kNoGitConfig);
    }

    void gitConfigReadsOneKeyAtATime()
    {
        const QString log = path("git.log");
        write(path("bin/git"),
              "#!/bin/sh\necho \"start $*\" >> '" + log.toUtf8() +
                  "'\nsleep 0.1\n"
                  "case \"$3\" in\n"
                  "  user.name) printf '  Fake Name \\n' ;;\n"
                  "  commit.gpgsign) echo true ;;\n"
                  "  *) echo \"end $*\" >> '" +
                  log.toUtf8() + "'; exit 1 ;;\nesac\necho \"end $*\" >> '" + log.toUtf8() + "'\n",
              true);
        setEnv("PATH", path("bin").toUtf8() + ':' + m_path);
        QCOMPARE(
            show(call(QStringLiteral("get_git_config"))),
            R"({"user_name":"Fake Name","user_email":null,"signing_key":null,"gpg_sign":true,"default_branch":null,"credential_helper":null})");
        QStringList expectedLog;
        for (const char* key : HostCommandAnswers::gitConfigKeys) {
            expectedLog << QStringLiteral("start config --global %1").arg(QLatin1String(key))
                        << QStringLiteral("end config --global %1").arg(QLatin1String(key));
        }
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(f.readAll()).split(u'\n', Qt::SkipEmptyParts), expectedLog);
    }

    void claudeAuthStatus_data()
    {
        QTest::addColumn<bool>("pinned");
        QTest::addColumn<QByteArray>("apiKey");
        QTest::addColumn<QString>("expected");
        QTest::newRow("logged out (exit 1)") << true << QByteArray() << kLoggedOut;
        QTest::newRow("logged in with an API key")
            << true << QByteArray("sk-ant-test-key")
            << R"({"logged_in":true,"email":null,"org_name":null,"subscription_type":null,"auth_method":"api_key"})";
        QTest::newRow("claude not found") << false << QByteArray("sk-ant-test-key") << kLoggedOut;
    }
    void claudeAuthStatus()
    {
        QFETCH(bool, pinned);
        QFETCH(QByteArray, apiKey);
        QFETCH(QString, expected);
        const QString claude = QStringLiteral(ORVAN_NODE_BIN_DIR "/claude");
        if (pinned) {
            if (!QFileInfo(claude).isExecutable())
                QSKIP("the pinned claude CLI is not installed (scripts/setup installs it)");
            setEnv("ORVAN_CLAUDE_PATH", claude.toUtf8());
        }
        if (!apiKey.isEmpty())
            setEnv("ANTHROPIC_API_KEY", apiKey);
        QCOMPARE(show(call(QStringLiteral("get_claude_auth_status"))), expected);
    }

#ifdef Q_OS_LINUX
    // --- Desktop entries ---

    void desktopEntryParse_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("escapes undone")
            << QByteArray("[Desktop Entry]\nComment=a\\sb\\nc\\td\\\\e\\rf\n") << "Comment"
            << "a b\nc\td\\e\rf";
        QTest::newRow("other backslashes kept")
            << QByteArray("[Desktop Entry]\nExec=sh -c \"echo \\\"hi\\\" \\$x\"\n") << "Exec"
            << "sh -c \"echo \\\"hi\\\" \\$x\"";
        QTest::newRow("spaces around the equals sign")
            << QByteArray("[Desktop Entry]\nName = Spaced Out\n") << "Name"
            << "Spaced Out";
        QTest::newRow("equals signs in the value")
            << QByteArray("[Desktop Entry]\nExec=app --opt=a=b\n") << "Exec"
            << "app --opt=a=b";
        QTest::newRow("CRLF line ends") << QByteArray("[Desktop Entry]\r\nName=Win\r\n") << "Name"
                                        << "Win";
        QTest::newRow("comments and blank lines")
            << QByteArray("# about\n\n[Desktop Entry]\n# Name=No\n\nName=Yes\n") << "Name"
            << "Yes";
        QTest::newRow("UTF-8") << QByteArray("[Desktop Entry]\nName=Éditeur ✓\n") << "Name"
                               << "Éditeur ✓";
        QTest::newRow("localized key as written")
            << QByteArray("[Desktop Entry]\nName[de]=Bearbeiter\n") << "Name[de]"
            << "Bearbeiter";
        QTest::newRow("first of a repeated key")
            << QByteArray("[Desktop Entry]\nName=First\nName=Second\n") << "Name"
            << "First";
        QTest::newRow("keys of an action group")
            << QByteArray("[Desktop Entry]\nType=Application\n[Desktop Action new]\nName=New\n")
            << "Name" << kNone;
        QTest::newRow("keys before the group")
            << QByteArray("Name=Loose\n[Desktop Entry]\nType=Application\n") << "Name" << kNone;
        QTest::newRow("no entry group")
            << QByteArray("[Something Else]\nName=Other\n") << "Name" << kNone;
    }
    void desktopEntryParse()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        const DesktopEntry::Group group = DesktopEntry::parse(text);
        QCOMPARE(group.value(key, kNone), expected);
    }

    void desktopEntryLocalized_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("expected");
        QTest::newRow("language and country") << "de_AT.UTF-8"
                                              << "Editor (AT)";
        QTest::newRow("language when the country has none") << "de_DE.UTF-8"
                                                            << "Editor (de)";
        QTest::newRow("modifier") << "sr_RS@latin"
                                  << "Urednik";
        QTest::newRow("encoding and modifier") << "sr_RS.UTF-8@latin"
                                               << "Urednik";
        QTest::newRow("language without modifier") << "sr_RS.UTF-8"
                                                   << "Уредник";
        QTest::newRow("no translation") << "fr_FR.UTF-8"
                                        << "Editor";
        QTest::newRow("C") << "C"
                           << "Editor";
        QTest::newRow("none") << ""
                              << "Editor";
    }
    void desktopEntryLocalized()
    {
        QFETCH(QString, locale);
        QFETCH(QString, expected);
        const DesktopEntry::Group group = DesktopEntry::parse(
            "[Desktop Entry]\nName=Editor\nName[de]=Editor (de)\nName[de_AT]=Editor (AT)\n"
            "Name[sr]=Уредник\nName[sr@latin]=Urednik\n");
        QCOMPARE(DesktopEntry::localized(group, QStringLiteral("Name"), locale), expected);
    }

    void desktopCommandLine_data()
    {
        const QString file = QStringLiteral(R"(/tmp/a "b" %f 'c' $HOME.md)");
        QTest::addColumn<QString>("exec");
        QTest::addColumn<QString>("icon");
        QTest::addColumn<QStringList>("expected"); // empty: no command
        QTest::newRow("file list") << "editor --new-window %F"
                                   << "" << QStringList{"editor", "--new-window", file};
        QTest::newRow("each file code") << "editor %f"
                                        << "" << QStringList{"editor", file};
        QTest::newRow("URL codes take the path") << "editor %u"
                                                 << "" << QStringList{"editor", file};
        QTest::newRow("quoted program with a space")
            << R"("/opt/My Editor/bin/edit" %U)"
            << "" << QStringList{"/opt/My Editor/bin/edit", file};
        QTest::newRow("escapes inside quotes")
            << "run \"a \\\"b\\\" \\$c \\\\d \\`e\\`\" %f"
            << "" << QStringList{"run", R"(a "b" $c \d `e`)", file};
        QTest::newRow("code inside a word") << "editor --goto=%f:1"
                                            << "" << QStringList{"editor", "--goto=" + file + ":1"};
        QTest::newRow("percent sign") << "editor --zoom=100%% %f"
                                      << "" << QStringList{"editor", "--zoom=100%", file};
        QTest::newRow("name and location")
            << "editor --class=%c --from %k %f"
            << "" << QStringList{"editor", "--class=My Editor", "--from", "/apps/ed.desktop", file};
        QTest::newRow("icon") << "editor %i %f"
                              << "accessories-text-editor"
                              << QStringList{"editor", "--icon", "accessories-text-editor", file};
        QTest::newRow("no icon") << "editor %i %f"
                                 << "" << QStringList{"editor", file};
        QTest::newRow("deprecated codes dropped") << "editor %d %D %n %N %v %m %F"
                                                  << "" << QStringList{"editor", file};
        QTest::newRow("no file code: the file goes last")
            << "editor --wait"
            << "" << QStringList{"editor", "--wait", file};
        QTest::newRow("blanks between words") << "  editor \t --wait   %f  "
                                              << "" << QStringList{"editor", "--wait", file};
        QTest::newRow("an empty quoted argument kept") << R"(editor "" %f)"
                                                       << "" << QStringList{"editor", "", file};
        QTest::newRow("unclosed quote") << "editor \"--wait %f"
                                        << "" << QStringList();
        QTest::newRow("empty") << ""
                               << "" << QStringList();
        QTest::newRow("blank") << "   "
                               << "" << QStringList();
        QTest::newRow("a code for the program") << "%f --wait"
                                                << "" << QStringList();
    }
    void desktopCommandLine()
    {
        QFETCH(QString, exec);
        QFETCH(QString, icon);
        QFETCH(QStringList, expected);
        const DesktopEntry::LaunchFields fields{QStringLiteral(R"(/tmp/a "b" %f 'c' $HOME.md)"),
                                                QStringLiteral("My Editor"), icon,
                                                QStringLiteral("/apps/ed.desktop")};
        QCOMPARE(DesktopEntry::commandLine(exec, fields).value_or(QStringList()), expected);
    }

    void applicationDirs_data()
    {
        QTest::addColumn<QByteArray>("dataHome");
        QTest::addColumn<QByteArray>("dataDirs");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("defaults") << QByteArray() << QByteArray()
                                  << QStringList{"/home/ada/.local/share/applications",
                                                 "/usr/local/share/applications",
                                                 "/usr/share/applications"};
        QTest::newRow("set") << QByteArray("/d/home") << QByteArray("/d/one:/d/two/")
                             << QStringList{"/d/home/applications", "/d/one/applications",
                                            "/d/two/applications"};
        QTest::newRow("relative entries ignored") << QByteArray("home") << QByteArray("/d/one::rel")
                                                  << QStringList{"/d/one/applications"};
    }
    void applicationDirs()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QByteArray, dataDirs);
        QFETCH(QStringList, expected);
        setEnv("HOME", "/home/ada");
        setEnv("XDG_DATA_HOME", dataHome);
        setEnv("XDG_DATA_DIRS", dataDirs);
        QCOMPARE(DesktopEntry::applicationDirs(), expected);
    }

    void findDesktopFile_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected"); // below the test's folder; empty: none
        QTest::newRow("first folder wins") << "app.desktop"
                                           << "a/app.desktop";
        QTest::newRow("subfolder") << "vendor-tool.desktop"
                                   << "b/vendor/tool.desktop";
        QTest::newRow("nested subfolders") << "deep-er-thing.desktop"
                                           << "b/deep/er/thing.desktop";
        QTest::newRow("dash in the file name") << "two-part.desktop"
                                               << "b/two-part.desktop";
        QTest::newRow("missing") << "missing.desktop"
                                 << "";
        QTest::newRow("a path, not an id") << "vendor/tool.desktop"
                                           << "";
        QTest::newRow("outside the folders") << "../a/app.desktop"
                                             << "";
        QTest::newRow("not a desktop file") << "notes.txt"
                                            << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void findDesktopFile()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        for (const char* file :
             {"a/app.desktop", "a/notes.txt", "b/app.desktop", "b/vendor/tool.desktop",
              "b/deep/er/thing.desktop", "b/two-part.desktop"})
            write(path(file), "[Desktop Entry]\n");
        const QString found = DesktopEntry::find(id, {path("a"), path("b")});
        QCOMPARE(found, expected.isEmpty() ? QString() : path(expected));
    }

    // --- The freedesktop commands ---

    void defaultEditor_data()
    {
        QTest::addColumn<QString>("file");      // the desktop file, below the test's folder
        QTest::addColumn<QByteArray>("names");  // its Name lines
        QTest::addColumn<QString>("defaultId"); // what mimeapps.list names; empty: nothing
        QTest::addColumn<QByteArray>("locale");
        QTest::addColumn<bool>("xdgMime"); // on the search path
        QTest::addColumn<QString>("expected");
        QTest::newRow("in a subfolder of the user's data, localized")
            << "data/applications/vendor/myed.desktop"
            << QByteArray("Name=My Editor\nName[fr]=Mon éditeur\nName[de]=Mein Editor\n")
            << "vendor-myed.desktop" << QByteArray("fr_FR.UTF-8") << true
            << R"({"bundle_id":"vendor-myed.desktop","name":"Mon éditeur"})";
        QTest::newRow("in the system's data")
            << "system/applications/writer.desktop" << QByteArray("Name=Writer\n")
            << "writer.desktop" << QByteArray() << true
            << R"({"bundle_id":"writer.desktop","name":"Writer"})";
        QTest::newRow("no default")
            << "system/applications/writer.desktop" << QByteArray("Name=Writer\n") << ""
            << QByteArray() << true << "null";
        QTest::newRow("default without a name")
            << "system/applications/writer.desktop" << QByteArray() << "writer.desktop"
            << QByteArray() << true << "null";
        QTest::newRow("no xdg-mime")
            << "system/applications/writer.desktop" << QByteArray("Name=Writer\n")
            << "writer.desktop" << QByteArray() << false << "null";
    }
    void defaultEditor()
    {
        QFETCH(QString, file);
        QFETCH(QByteArray, names);
        QFETCH(QString, defaultId);
        QFETCH(QByteArray, locale);
        QFETCH(bool, xdgMime);
        QFETCH(QString, expected);
        if (xdgMime && QStandardPaths::findExecutable(QStringLiteral("xdg-mime")).isEmpty())
            QSKIP("xdg-mime is not installed (scripts/setup installs xdg-utils)");
        writeRecorder(path("bin/editor"), path("args"));
        write(path(file), "[Desktop Entry]\nType=Application\n" + names +
                              "Exec=" + path("bin/editor").toUtf8() + " %F\n");
        if (!defaultId.isEmpty())
            write(path("config/mimeapps.list"),
                  "[Default Applications]\ntext/markdown=" + defaultId.toUtf8() + "\n");
        if (!locale.isEmpty())
            setEnv("LC_ALL", locale);
        if (!xdgMime)
            setEnv("PATH", path("empty").toUtf8());
        QCOMPARE(show(call(QStringLiteral("get_default_editor"))), expected);
    }

    void openInEditor_data()
    {
        QTest::addColumn<QString>("exec"); // empty: no Exec line
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<QStringList>("args"); // what the editor got; empty: not started
        const QString odd = QStringLiteral(R"({root}/docs/My "odd" 'notes' $x.md)");
        QTest::newRow("a path with spaces and quotes is one argument")
            << "{root}/bin/editor --new-window %F"
            << "test-editor.desktop" << odd << "null" << QStringList{"--new-window", odd};
        QTest::newRow("quoted program and a code inside a word")
            << R"("{root}/My Editor/edit" --goto=%u:3)"
            << "test-editor.desktop" << odd << "null" << QStringList{"--goto=" + odd + ":3"};
        QTest::newRow("no file code")
            << "{root}/bin/editor --wait"
            << "test-editor.desktop" << odd << "null" << QStringList{"--wait", odd};
        QTest::newRow("a relative path is made absolute")
            << "{root}/bin/editor %f"
            << "test-editor.desktop"
            << "--help.md"
            << "null" << QStringList{QDir::current().filePath("--help.md")};
        QTest::newRow("unknown application")
            << "{root}/bin/editor %f"
            << "nothing.desktop" << odd
            << R"(failure: No application "nothing.desktop" is installed)" << QStringList();
        QTest::newRow("no Exec line")
            << ""
            << "test-editor.desktop" << odd
            << R"(failure: The application "test-editor.desktop" has no command to start it)"
            << QStringList();
        QTest::newRow("program missing")
            << "{root}/bin/gone %f"
            << "test-editor.desktop" << odd << "failure: No such file or directory (os error 2)"
            << QStringList();
        QTest::newRow("program not on the search path")
            << "orvan-no-such-editor %f"
            << "test-editor.desktop" << odd << "failure: No such file or directory (os error 2)"
            << QStringList();
        QTest::newRow("program not executable")
            << "{root}/plain %f"
            << "test-editor.desktop" << odd << "failure: Permission denied (os error 13)"
            << QStringList();
    }
    void openInEditor()
    {
        QFETCH(QString, exec);
        QFETCH(QString, id);
        QFETCH(QString, file);
        QFETCH(QString, expected);
        QFETCH(QStringList, args);
        writeRecorder(path("bin/editor"), path("args"));
        writeRecorder(path("My Editor/edit"), path("args"));
        write(path("plain"), "#!/bin/sh\n");
        QByteArray entry = "[Desktop Entry]\nType=Application\nName=Test Editor\n";
        if (!exec.isEmpty())
            entry += "Exec=" + placed(exec).toUtf8() + "\n";
        write(path("data/applications/test-editor.desktop"), entry);

        QCOMPARE(
            show(call(QStringLiteral("open_in_editor"),
                      Json{{"path", placed(file).toStdString()}, {"bundleId", id.toStdString()}})),
            expected);
        if (!args.isEmpty()) {
            for (QString& arg : args)
                arg = placed(arg);
            QCOMPARE(recorded(path("args")), args);
        }
    }

    void revealThroughFileManager_data()
    {
        QTest::addColumn<bool>("fileManager"); // one is on the bus
        QTest::newRow("the file manager shows it") << true;
        QTest::newRow("no file manager: the folder opens") << false;
    }
    void revealThroughFileManager()
    {
        QFETCH(bool, fileManager);
        if (m_busAddress.isEmpty() || !m_bus->running())
            QSKIP("no session bus of the tests' own (dbus-daemon is not installed)");
        writeRecorder(path("bin/xdg-open"), path("args"));
        setEnv("PATH", path("bin").toUtf8() + ':' + m_path);
        const QString file = path(R"(docs/My "odd" notes.md)");

        FakeFileManager fake;
        const QString connection = QStringLiteral("file-manager");
        QDBusConnection bus = QDBusConnection::connectToBus(m_busAddress, connection);
        const auto unregister = qScopeGuard([&] {
            bus.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            bus.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
            QDBusConnection::disconnectFromBus(connection);
        });
        QVERIFY(bus.isConnected());
        if (fileManager) {
            QVERIFY(bus.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake,
                                       QDBusConnection::ExportAllSlots));
            QVERIFY(bus.registerService(QStringLiteral("org.freedesktop.FileManager1")));
        }

        QCOMPARE(show(call(QStringLiteral("reveal_in_finder"), Json{{"path", file.toStdString()}})),
                 QStringLiteral("null"));
        if (fileManager) {
            QCOMPARE(fake.shown.size(), 1);
            QCOMPARE(fake.shown[0].size(), 1);
            QCOMPARE(QUrl(fake.shown[0][0]).toLocalFile(), file);
            QCOMPARE(fake.startupIds, QStringList{QString()});
            QTest::qWait(200);
            QVERIFY2(!QFile::exists(path("args")), "the folder was opened as well");
        } else {
            QCOMPARE(recorded(path("args")), QStringList{path("docs")});
        }
    }

    // Last of the bus cases: it ends the tests' bus.
    void revealWithoutBus_data()
    {
        QTest::addColumn<bool>("xdgOpen"); // on the search path
        QTest::addColumn<QString>("expected");
        QTest::newRow("the folder opens") << true << "null";
        QTest::newRow("no xdg-open") << false << "failure: No such file or directory (os error 2)";
    }
    void revealWithoutBus()
    {
        QFETCH(bool, xdgOpen);
        QFETCH(QString, expected);
        if (m_bus)
            m_bus->stop();
        setEnv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + path("no-bus").toUtf8());
        writeRecorder(path("bin/xdg-open"), path("args"));
        setEnv("PATH", xdgOpen ? path("bin").toUtf8() : path("empty").toUtf8());
        const QString file = path(R"(docs/it's "here".md)");
        QCOMPARE(show(call(QStringLiteral("reveal_in_finder"), Json{{"path", file.toStdString()}})),
                 expected);
        if (xdgOpen)
            QCOMPARE(recorded(path("args")), QStringList{path("docs")});
    }
#endif
};

QTEST_GUILESS_MAIN(TestHostCommands)
#include "tst_hostcommands.moc"
