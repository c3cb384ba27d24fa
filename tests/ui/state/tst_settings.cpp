#include "StateFixtures.h"
#include "ui/state/AppStore.h"
#include "ui/state/ModelCatalogue.h"
#include "ui/storage/KeyValueStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

namespace {
Json file(const char* path, const char* status = "M")
{
    return Json{{"path", path}, {"status", status}};
}

QStringList sorted(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list;
}
} // namespace

class TestSettings : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<KeyValueStore> m_kv;

    QString stored() { return m_kv->value(SettingsKey, "<none>"); }

private Q_SLOTS:
    void init()
    {
        QFile::remove(m_dir.filePath("kv.json"));
        m_kv = std::make_unique<KeyValueStore>(m_dir.filePath("kv.json"));
    }
    void cleanup() { m_kv.reset(); }

    void catalogue()
    {
        const auto& models = ModelCatalogue::models();
        QCOMPARE(models.size(), 9);
        QCOMPARE(models.first().id, QString("claude-opus-4-6"));
        QCOMPARE(models.last().id, QString("claude-3-haiku-20240307"));
        QCOMPARE(ModelCatalogue::offered(false).size(), 3);
        QCOMPARE(ModelCatalogue::offered(true).size(), 9);
        QCOMPARE(ModelCatalogue::defaultModelId(), QString("claude-sonnet-4-5-20250929"));
    }

    void labels_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("showLegacy");
        QTest::addColumn<QString>("label");
        QTest::newRow("current") << "claude-opus-4-6" << false << "Opus 4.6";
        QTest::newRow("legacy offered") << "claude-3-haiku-20240307" << true << "Haiku 3 (Legacy)";
        QTest::newRow("legacy not offered")
            << "claude-3-haiku-20240307" << false << "claude-3-haiku-20240307";
        QTest::newRow("unknown") << "claude-next" << true << "claude-next";
    }

    void labels()
    {
        QFETCH(QString, id);
        QFETCH(bool, showLegacy);
        QFETCH(QString, label);
        QCOMPARE(ModelCatalogue::label(id, showLegacy), label);
    }

    void readingTheRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<double>("minutes");
        const QString def = "claude-sonnet-4-5-20250929";
        QTest::newRow("missing") << QString() << def << false << false << 30.0;
        QTest::newRow("not JSON") << "{oops" << def << false << false << 30.0;
        QTest::newRow("all set")
            << R"({"defaultModel":"claude-opus-4-6","showLegacyModels":true,"debugMode":true,"autoArchiveMinutes":120})"
            << "claude-opus-4-6" << true << true << 120.0;
        QTest::newRow("legacy model kept") << R"({"defaultModel":"claude-3-haiku-20240307"})"
                                           << "claude-3-haiku-20240307" << false << false << 30.0;
        QTest::newRow("model outside the catalogue")
            << R"({"defaultModel":"gpt"})" << def << false << false << 30.0;
        QTest::newRow("true as text is false")
            << R"({"showLegacyModels":"true","debugMode":1})" << def << false << false << 30.0;
        QTest::newRow("zero minutes stay")
            << R"({"autoArchiveMinutes":0})" << def << false << false << 0.0;
        QTest::newRow("minutes as text")
            << R"({"autoArchiveMinutes":"15"})" << def << false << false << 30.0;
    }

    void readingTheRecord()
    {
        QFETCH(QString, text);
        QFETCH(QString, model);
        QFETCH(bool, legacy);
        QFETCH(bool, debug);
        QFETCH(double, minutes);
        if (!text.isNull())
            m_kv->setValue(SettingsKey, text);
        AppStore store(m_kv.get());
        const StatePtr s = store.getState();
        QCOMPARE(s->defaultModel, model);
        QCOMPARE(s->showLegacyModels, legacy);
        QCOMPARE(s->debugMode, debug);
        QCOMPARE(s->autoArchiveMinutes, minutes);
    }

    void writesMergeIntoTheRecord_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        QTest::newRow("missing") << QString() << R"({"debugMode":true,"autoArchiveMinutes":60})";
        QTest::newRow("other keys survive")
            << R"({"theme":"x","debugMode":false})"
            << R"({"theme":"x","debugMode":true,"autoArchiveMinutes":60})";
        QTest::newRow("unreadable text is kept") << "{oops"
                                                 << "{oops";
    }

    void writesMergeIntoTheRecord()
    {
        QFETCH(QString, before);
        QFETCH(QString, after);
        if (!before.isNull())
            m_kv->setValue(SettingsKey, before);
        AppStore store(m_kv.get());
        store.setDebugMode(true);
        store.setAutoArchiveMinutes(60);
        QCOMPARE(stored(), after);
        QVERIFY(store.getState()->debugMode);
        QCOMPARE(store.getState()->autoArchiveMinutes, 60.0);
    }

    void changesFromElsewhereApplyAtOnce()
    {
        AppStore store(m_kv.get());
        Recorder rec(store);
        m_kv->setValue(SettingsKey,
                       R"({"defaultModel":"claude-haiku-4-5-20251001","debugMode":true})");
        QCOMPARE(rec.calls, 1);
        QCOMPARE(store.getState()->defaultModel, QString("claude-haiku-4-5-20251001"));
        QVERIFY(store.getState()->debugMode);
        store.setDefaultModel("claude-opus-4-6"); // its own write comes back unchanged
        QCOMPARE(rec.calls, 2);
        m_kv->setValue("unrelated", "x");
        QCOMPARE(rec.calls, 2);
    }

    void gitPanelRecord()
    {
        m_kv->setValue(GitPanelKey, "yes");
        QVERIFY(!AppStore(m_kv.get()).getState()->gitPanelOpen);
        m_kv->setValue(GitPanelKey, "true");
        AppStore store(m_kv.get());
        QVERIFY(store.getState()->gitPanelOpen);
        store.setGitPanelOpen(false);
        QCOMPARE(m_kv->value(GitPanelKey, ""), QString("false"));
        QVERIFY(!store.getState()->gitPanelOpen);
    }

    void refreshKeepsTheUsersTicks()
    {
        AppStore store(nullptr);
        store.setGitFiles({file("a"), file("b")});
        QCOMPARE(sorted(store.getState()->gitCheckedFiles), (QStringList{"a", "b"}));
        store.toggleGitFileCheck("b");
        store.setGitFiles({file("a"), file("b"), file("c", "?")});
        QCOMPARE(sorted(store.getState()->gitCheckedFiles), (QStringList{"a", "c"}));
        store.setGitFiles({file("b"), file("c")});
        QCOMPARE(sorted(store.getState()->gitCheckedFiles), (QStringList{"c"}));
        store.setGitCheckAll(true);
        QCOMPARE(sorted(store.getState()->gitCheckedFiles), (QStringList{"b", "c"}));
        store.setGitCheckAll(false);
        QVERIFY(store.getState()->gitCheckedFiles.isEmpty());
    }

    void eachSessionKeepsItsPanel()
    {
        AppStore store(nullptr);
        store.switchGitSession(std::nullopt, QString("S"));
        store.setGitFiles({file("a"), file("b")});
        store.toggleGitFileCheck("a");
        store.setGitCommitMessage("wip");
        store.setGitTab("history");
        store.setGitAheadBehind(2, 1);
        store.setGitLoading(true);
        store.switchGitSession(QString("S"), QString("T"));
        StatePtr t = store.getState();
        QVERIFY(t->gitFiles.isEmpty() && t->gitCheckedFiles.isEmpty());
        QCOMPARE(t->gitTab, QString("changes"));
        QCOMPARE(t->gitCommitMessage, QString());
        QVERIFY(!t->gitLoading);
        QCOMPARE(t->gitAhead, 0);
        store.setGitCommitMessage("other");
        store.switchGitSession(QString("T"), QString("S"));
        StatePtr s = store.getState();
        QCOMPARE(sorted(s->gitCheckedFiles), QStringList{"b"});
        QCOMPARE(s->gitCommitMessage, QString("wip"));
        QCOMPARE(s->gitTab, QString("history"));
        QCOMPARE(s->gitAhead, 2);
        QCOMPARE(s->gitBehind, 1);
        store.switchGitSession(QString("S"), std::nullopt);
        QCOMPARE(store.getState()->gitCommitMessage, QString());
        store.switchGitSession(std::nullopt, QString("T"));
        QCOMPARE(store.getState()->gitCommitMessage, QString("other"));
    }

    void expandingACommitEmptiesItsFiles()
    {
        AppStore store(nullptr);
        store.setGitExpandedCommit(QString("abc"));
        store.setGitCommitFiles({file("x")});
        store.setGitCommitFilesLoading(true);
        store.setGitExpandedCommit(QString("def"));
        QCOMPARE(store.getState()->gitExpandedCommit, std::optional<QString>("def"));
        QVERIFY(store.getState()->gitCommitFiles.isEmpty());
        QVERIFY(!store.getState()->gitCommitFilesLoading);
    }

    void extensionLists_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char* kind : {"agents", "commands", "skills", "mcps"})
            QTest::newRow(kind) << kind;
    }

    void extensionLists()
    {
        QFETCH(QString, kind);
        AppStore store(nullptr);
        struct Access {
            std::function<void(const QString&, const QList<Json>&)> set;
            std::function<void(const QString&, bool)> loading;
            std::function<void(const QString&)> invalidate;
            std::function<const QHash<QString, QList<Json>>&(const AppState&)> lists;
            std::function<const QSet<QString>&(const AppState&)> busy;
        };
        const QHash<QString, Access> kinds{
            {"agents", {[&](auto f, auto l) { store.setAgents(f, l); },
                        [&](auto f, bool b) { store.setAgentsLoading(f, b); },
                        [&](auto f) { store.invalidateAgents(f); },
                        [](const AppState& s) -> const auto& {return s.agentsByDirectory;
    }
    , [](const AppState& s) -> const auto& { return s.agentsLoading; }
}
}
, {"commands", {[&](auto f, auto l) { store.setCommands(f, l); },
                [&](auto f, bool b) { store.setCommandsLoading(f, b); },
                [&](auto f) { store.invalidateCommands(f); },
                [](const AppState& s) -> const auto& {return s.commandsByDirectory;
}
, [](const AppState& s) -> const auto&
{
    return s.commandsLoading;
}
}
}
, {"skills", {[&](auto f, auto l) { store.setSkills(f, l); },
              [&](auto f, bool b) { store.setSkillsLoading(f, b); },
              [&](auto f) { store.invalidateSkills(f); },
              [](const AppState& s) -> const auto& {return s.skillsByDirectory;
}
, [](const AppState& s) -> const auto&
{
    return s.skillsLoading;
}
}
}
, {"mcps",
   {[&](auto f, auto l) { store.setMcps(f, l); },
    [&](auto f, bool b) { store.setMcpsLoading(f, b); }, [&](auto f) { store.invalidateMcps(f); },
    [](const AppState& s) -> const auto& {return s.mcpsByDirectory;
}
, [](const AppState& s) -> const auto&
{
    return s.mcpsLoading;
}
}
}
,
}
;
const Access& a = kinds.value(kind);
a.loading("/w", true);
QVERIFY(a.busy(*store.getState()).contains("/w"));
a.set("/w", {Json{{"name", "x"}}});
QVERIFY(!a.busy(*store.getState()).contains("/w"));
QCOMPARE(a.lists(*store.getState()).value("/w").size(), 1);
a.set("/empty", {});
QVERIFY(a.lists(*store.getState()).contains("/empty"));
a.invalidate("/w");
QVERIFY(!a.lists(*store.getState()).contains("/w"));
}

void mcpIntrospection()
{
    AppStore store(nullptr);
    store.setMcpToolsLoading("srv", true);
    QVERIFY(store.getState()->mcpToolsLoading.contains("srv"));
    store.setMcpTools("srv", {{}, QString("failed")});
    QVERIFY(!store.getState()->mcpToolsLoading.contains("srv"));
    QCOMPARE(store.getState()->mcpToolsByServer.value("srv").error,
             std::optional<QString>("failed"));
}
}
;

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
