/*
 * These tests check how AppStore turns stored text into settings and back, and how it keeps the
 * state of the git panel and the extension lists. The settings tests write a record into a
 * KeyValueStore, build a store on it and compare either the resulting state or the text written
 * back. The git and extension tests pass no key-value store and look only at state. State is read
 * through getState after a change, because a StatePtr taken earlier is a snapshot.
 */
#include "StateFixtures.h"
#include "ui/state/AppStore.h"
#include "ui/state/ModelCatalogue.h"
#include "ui/storage/KeyValueStore.h"

#include <QTemporaryDir>
#include <QTest>

using namespace Fixtures;

namespace {
// Status defaults to "M" because most of the tests care only about which paths are listed.
GitFile file(const char* path, const char* status = "M")
{
    return GitFile{path, status};
}

// A QSet has no fixed order, so its content is sorted before being compared with a list.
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
    // Qt runs this before each test function and each data row. The file is removed before the new
    // store is made, so no record carries over from an earlier case.
    void init()
    {
        QFile::remove(m_dir.filePath("kv.json"));
        m_kv = std::make_unique<KeyValueStore>(m_dir.filePath("kv.json"));
    }
    // Runs after the test function has returned, when the AppStore objects that were given this
    // raw pointer are already gone.
    void cleanup() { m_kv.reset(); }

    void catalogue()
    {
        const auto& models = ModelCatalogue::models();
        QCOMPARE(models.size(), 9);
        QCOMPARE(models.first().id, QString("claude-opus-4-6"));
        QCOMPARE(models.last().id, QString("claude-3-haiku-20240307"));
        // Three models are current. The other six are legacy and are offered only on request.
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
        // A label is looked up among the offered models only, so a known legacy id that is not
        // offered shows as the plain id, just like an unknown one.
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

    // Each setting is judged on its own: a missing or unusable value falls back to that setting's
    // default and leaves the others as read. The null text in the first row stands for a record
    // that does not exist.
    void readingTheRecord_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("model");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("debug");
        QTest::addColumn<double>("minutes");
        QTest::addColumn<bool>("notify");
        const QString def = "claude-sonnet-4-5-20250929";
        QTest::newRow("missing") << QString() << def << false << false << 30.0 << true;
        QTest::newRow("not JSON") << "{oops" << def << false << false << 30.0 << true;
        QTest::newRow("all set")
            << R"({"defaultModel":"claude-opus-4-6","showLegacyModels":true,"debugMode":true,"autoArchiveMinutes":120})"
            << "claude-opus-4-6" << true << true << 120.0 << true;
        // The model is checked against the whole catalogue, not against the offered ones, so a
        // user's older choice survives while legacy models are hidden.
        QTest::newRow("legacy model kept")
            << R"({"defaultModel":"claude-3-haiku-20240307"})"
            << "claude-3-haiku-20240307" << false << false << 30.0 << true;
        QTest::newRow("model outside the catalogue")
            << R"({"defaultModel":"gpt"})" << def << false << false << 30.0 << true;
        // Only the JSON value true switches these on. Neither the text "true" nor the number 1 is
        // converted.
        QTest::newRow("true as text is false") << R"({"showLegacyModels":"true","debugMode":1})"
                                               << def << false << false << 30.0 << true;
        // Zero is a real choice that turns archiving off, so it must not be taken for a missing
        // value and become 30.
        QTest::newRow("zero minutes stay")
            << R"({"autoArchiveMinutes":0})" << def << false << false << 0.0 << true;
        QTest::newRow("minutes as text")
            << R"({"autoArchiveMinutes":"15"})" << def << false << false << 30.0 << true;
        QTest::newRow("notices turned off")
            << R"({"notifyWhenNeeded":false})" << def << false << false << 30.0 << false;
        // This setting is on by default, so the rule is reversed: only the JSON value false turns
        // it off, and the text "false" does not.
        QTest::newRow("notices off only by false")
            << R"({"notifyWhenNeeded":"false"})" << def << false << false << 30.0 << true;
    }

    void readingTheRecord()
    {
        QFETCH(QString, text);
        QFETCH(QString, model);
        QFETCH(bool, legacy);
        QFETCH(bool, debug);
        QFETCH(double, minutes);
        QFETCH(bool, notify);
        if (!text.isNull())
            m_kv->setValue(SettingsKey, text);
        // The store is built after the record is in place, so these values come from its first
        // reading.
        AppStore store(m_kv.get());
        const StatePtr s = store.getState();
        QCOMPARE(s->settings.notifyWhenNeeded, notify);
        QCOMPARE(s->settings.defaultModel, model);
        QCOMPARE(s->settings.showLegacyModels, legacy);
        QCOMPARE(s->settings.debugMode, debug);
        QCOMPARE(s->settings.autoArchiveMinutes, minutes);
    }

    void writesMergeIntoTheRecord_data()
    {
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Only the keys that were changed are written. The defaults of the others do not go into
        // the record.
        QTest::newRow("missing") << QString() << R"({"debugMode":true,"autoArchiveMinutes":60})";
        // Keys the store does not know are kept, a key already present changes in its place, and a
        // new one goes to the end.
        QTest::newRow("other keys survive")
            << R"({"theme":"x","debugMode":false})"
            << R"({"theme":"x","debugMode":true,"autoArchiveMinutes":60})";
        // Text that cannot be parsed is left as it is, since writing over it would destroy
        // whatever it held.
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
        // The comparison is by text, so it covers the order of the keys as well as their values.
        QCOMPARE(stored(), after);
        store.setNotifyWhenNeeded(false);
        if (!before.startsWith("{oops")) {
            QVERIFY(stored().endsWith(R"("autoArchiveMinutes":60,"notifyWhenNeeded":false})"));
            QVERIFY(!store.getState()->settings.notifyWhenNeeded);
        }
        // The change is in force in memory even in the row where the record could not be updated.
        QVERIFY(store.getState()->settings.debugMode);
        QCOMPARE(store.getState()->settings.autoArchiveMinutes, 60.0);
    }

    void changesFromElsewhereApplyAtOnce()
    {
        AppStore store(m_kv.get());
        Recorder rec(store);
        m_kv->setValue(SettingsKey,
                       R"({"defaultModel":"claude-haiku-4-5-20251001","debugMode":true})");
        // The write reaches the store at once, without an event loop, and two changed settings
        // cause a single notification.
        QCOMPARE(rec.calls, 1);
        QCOMPARE(store.getState()->settings.defaultModel, QString("claude-haiku-4-5-20251001"));
        QVERIFY(store.getState()->settings.debugMode);
        store.setDefaultModel("claude-opus-4-6"); // its own write comes back unchanged
        // The setter adds exactly one call. A second would mean the store had taken the echo of
        // its own write for another change.
        QCOMPARE(rec.calls, 2);
        // A key that is not the store's own must not cause a notification.
        m_kv->setValue("unrelated", "x");
        QCOMPARE(rec.calls, 2);
    }

    void gitPanelRecord()
    {
        // Only the text "true" means open, so "yes" leaves the panel closed. The temporary store
        // is there to read the record once at construction.
        m_kv->setValue(GitPanelKey, "yes");
        QVERIFY(!AppStore(m_kv.get()).getState()->git.open);
        m_kv->setValue(GitPanelKey, "true");
        AppStore store(m_kv.get());
        QVERIFY(store.getState()->git.open);
        store.setGitPanelOpen(false);
        QCOMPARE(m_kv->value(GitPanelKey, ""), QString("false"));
        QVERIFY(!store.getState()->git.open);
    }

    void refreshKeepsTheUsersTicks()
    {
        AppStore store(nullptr);
        store.setGitFiles({file("a"), file("b")});
        // Files are ticked when they first appear.
        QCOMPARE(sorted(store.getState()->git.view.checkedFiles), (QStringList{"a", "b"}));
        store.toggleGitFileCheck("b");
        store.setGitFiles({file("a"), file("b"), file("c", "?")});
        // The refresh still lists "b", which keeps the user's untick, while "c" is new and starts
        // ticked.
        QCOMPARE(sorted(store.getState()->git.view.checkedFiles), (QStringList{"a", "c"}));
        store.setGitFiles({file("b"), file("c")});
        // The file "a" has left the list and takes its tick with it. "b" stays unticked through
        // the second refresh too.
        QCOMPARE(sorted(store.getState()->git.view.checkedFiles), (QStringList{"c"}));
        store.setGitCheckAll(true);
        QCOMPARE(sorted(store.getState()->git.view.checkedFiles), (QStringList{"b", "c"}));
        store.setGitCheckAll(false);
        QVERIFY(store.getState()->git.view.checkedFiles.isEmpty());
    }

    void eachSessionKeepsItsPanel()
    {
        AppStore store(nullptr);
        // The arguments are the session being left and the one being entered. The current view is
        // put away under the first, and the second's view is brought out, or a blank one if it has
        // none.
        store.switchGitSession(std::nullopt, QString("S"));
        store.setGitFiles({file("a"), file("b")});
        store.toggleGitFileCheck("a");
        store.setGitCommitMessage("wip");
        store.setGitTab(GitTab::History);
        store.setGitAheadBehind(2, 1);
        store.setGitLoading(true);
        store.switchGitSession(QString("S"), QString("T"));
        StatePtr t = store.getState();
        QVERIFY(t->git.view.files.isEmpty() && t->git.view.checkedFiles.isEmpty());
        QCOMPARE(t->git.view.tab, GitTab::Changes);
        QCOMPARE(t->git.view.commitMessage, QString());
        // The busy flags are cleared by the switch, so work begun for S does not show as loading
        // under T.
        QVERIFY(!t->git.busy.loading);
        QCOMPARE(t->git.view.ahead, 0);
        store.setGitCommitMessage("other");
        store.switchGitSession(QString("T"), QString("S"));
        StatePtr s = store.getState();
        // Unticking "a" left only "b" ticked, and that choice returns along with the rest of S's
        // view.
        QCOMPARE(sorted(s->git.view.checkedFiles), QStringList{"b"});
        QCOMPARE(s->git.view.commitMessage, QString("wip"));
        QCOMPARE(s->git.view.tab, GitTab::History);
        QCOMPARE(s->git.view.ahead, 2);
        QCOMPARE(s->git.view.behind, 1);
        // With no session to enter, the panel is blank. T's message must still come back after
        // that, so the blank view may not replace a stored one.
        store.switchGitSession(QString("S"), std::nullopt);
        QCOMPARE(store.getState()->git.view.commitMessage, QString());
        store.switchGitSession(std::nullopt, QString("T"));
        QCOMPARE(store.getState()->git.view.commitMessage, QString("other"));
    }

    // Whatever changes the shown session (choosing one, starting one, archiving the shown one),
    // the panel shows that session's own view.
    void thePanelFollowsTheShownSession()
    {
        AppStore store(nullptr);
        store.addSession("S", "/s");
        store.addSession("T", "/t");
        // Adding T made it the shown session, so S has to be chosen before its message is typed.
        // No test step here calls switchGitSession: the store must do that itself.
        store.setActiveSession(QString("S"));
        store.setGitCommitMessage("for S");
        store.setGitCommitting(true);
        store.setActiveSession(QString("T"));
        QCOMPARE(store.getState()->git.view.commitMessage, QString());
        QVERIFY(!store.getState()->git.busy.committing);
        store.setGitCommitMessage("for T");
        store.setActiveSession(QString("S"));
        QCOMPARE(store.getState()->git.view.commitMessage, QString("for S"));
        store.addSession("U", "/u"); // a new session is shown at once
        QCOMPARE(store.getState()->sessions.activeId, std::optional<QString>("U"));
        QCOMPARE(store.getState()->git.view.commitMessage, QString());
        store.setActiveSession(QString("T"));
        QCOMPARE(store.getState()->git.view.commitMessage, QString("for T"));
        store.setActiveSession(std::nullopt);
        QCOMPARE(store.getState()->git.view.commitMessage, QString());
        // The view of T was put away when nothing was shown any more, so it is found under its id
        // and not in the current view.
        QCOMPARE(store.getState()->git.bySession.value("T").commitMessage, QString("for T"));
    }

    void expandingACommitEmptiesItsFiles()
    {
        AppStore store(nullptr);
        store.setGitExpandedCommit(QString("abc"));
        store.setGitCommitFiles({file("x")});
        store.setGitCommitFilesLoading(true);
        // The files and the loading flag belong to the commit "abc". If they stayed, they would
        // appear under "def" until its own files arrived.
        store.setGitExpandedCommit(QString("def"));
        QCOMPARE(store.getState()->git.view.expandedCommit, std::optional<QString>("def"));
        QVERIFY(store.getState()->git.view.commitFiles.isEmpty());
        QVERIFY(!store.getState()->git.busy.commitFilesLoading);
    }

    // The same steps run for four kinds, which checks that each one has its own place in the state
    // behind of(kind).
    void extensionLists_data()
    {
        QTest::addColumn<ExtensionKind>("kind");
        QTest::newRow("agents") << ExtensionKind::Agents;
        QTest::newRow("commands") << ExtensionKind::Commands;
        QTest::newRow("skills") << ExtensionKind::Skills;
        QTest::newRow("mcps") << ExtensionKind::Mcps;
    }

    void extensionLists()
    {
        QFETCH(ExtensionKind, kind);
        AppStore store(nullptr);
        // Fetches the current state at each call and returns the lists by value, so the result
        // does not depend on the temporary StatePtr.
        const auto lists = [&] {
            return store.getState()->extensions.of(kind);
        };
        store.setExtensionLoading(kind, "/w", true);
        QVERIFY(lists().loading.contains("/w"));
        // Storing a list also ends the loading mark for that folder, so no separate call is
        // needed.
        store.setExtensionList(kind, "/w", {Json{{"name", "x"}}});
        QVERIFY(!lists().loading.contains("/w"));
        QCOMPARE(lists().byFolder.value("/w").size(), 1);
        // An empty list is still an entry. It says that the folder was read and has nothing,
        // unlike a folder with no entry.
        store.setExtensionList(kind, "/empty", {});
        QVERIFY(lists().byFolder.contains("/empty"));
        // Invalidating removes the entry altogether instead of emptying it, so the folder counts
        // as unread again.
        store.invalidateExtensionList(kind, "/w");
        QVERIFY(!lists().byFolder.contains("/w"));
    }

    void mcpIntrospection()
    {
        AppStore store(nullptr);
        store.setMcpToolsLoading("srv", true);
        QVERIFY(store.getState()->extensions.mcpToolsLoading.contains("srv"));
        // The tools are empty and the error is set. A failed result must end the loading mark just
        // as a good one does, and keep its message for the server.
        store.setMcpTools("srv", {{}, QString("failed")});
        QVERIFY(!store.getState()->extensions.mcpToolsLoading.contains("srv"));
        QCOMPARE(store.getState()->extensions.mcpTools.value("srv").error,
                 std::optional<QString>("failed"));
    }
};

QTEST_GUILESS_MAIN(TestSettings)
#include "tst_settings.moc"
