// The sessions the pinned `claude` CLI recorded in a "terminal" (run here against the mock), put
// in the archive's search by the index through the real sidecar, and shown read-only page by
// page; damaged, growing and vanishing files among them.
#include "tests/support/MockApi.h"
#include "tests/ui/sidecar/SidecarTestSupport.h"
#include "tests/ui/state/DatabaseFixtures.h"
#include "ui/archive/TranscriptIndex.h"
#include "ui/archive/TranscriptViewer.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"

#include <QDirIterator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

using Fixtures::await;

namespace {

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& bytes, bool append = false)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(append ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace

class TestTranscriptIndex : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_config;
    QString m_garden;
    QMap<QString, QString> m_files; // first prompt -> transcript
    std::unique_ptr<SidecarClient> m_sidecar;
    std::unique_ptr<SessionDatabase> m_db;
    std::unique_ptr<TranscriptIndex> m_index;

    QString copies() const { return m_config + "/projects/-copies/"; }

    QString runInTerminal(const QString& prompt)
    {
        MockApi mock;
        if (const QString failure = mock.start(m_dir.filePath("mock.log")); !failure.isEmpty())
            return failure;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const auto& [key, value] :
             mock.cliEnvironment(m_dir.filePath("home"), m_dir.filePath("tmp")))
            env.insert(key, value);
        env.insert("CLAUDE_CONFIG_DIR", m_config);
        QProcess claude;
        claude.setProcessEnvironment(env);
        claude.setWorkingDirectory(m_garden);
        claude.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        claude.setStandardInputFile(QProcess::nullDevice());
        claude.start(ORVAN_SOURCE_DIR "/node_modules/.bin/claude", {"-p", prompt});
        if (!claude.waitForFinished(60000) || claude.exitCode() != 0)
            return "claude -p failed: " + claude.readAllStandardOutput();
        QDirIterator it(m_config + "/projects", {"*.jsonl"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (!m_files.values().contains(path))
                m_files.insert(prompt, path);
        }
        return m_files.contains(prompt) ? QString() : "no transcript written";
    }

    // The cards a search of the terminal's sessions finds.
    QList<SessionRecords::ArchiveCard> find(const QString& text)
    {
        SearchFilter f;
        f.text = text;
        f.source = QString(SessionRecords::SourceTerminal);
        return await<QList<SessionRecords::ArchiveCard>>(
                   [&](auto done) { m_db->searchCards(f, done); })
            .value();
    }

    // Runs the index to its end; how many files it read.
    int indexRun(bool full)
    {
        QSignalSpy finished(m_index.get(), &TranscriptIndex::finished);
        m_index->refresh(full);
        if (!finished.wait(60000))
            return -1;
        return m_index->lastRunRead();
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_config = m_dir.filePath("config");
        m_garden = QDir(m_dir.path()).absoluteFilePath("garden.v2");
        for (const QString& sub :
             {m_config, m_garden, m_dir.filePath("home"), m_dir.filePath("tmp")})
            QVERIFY(QDir().mkpath(sub));
        for (const char* prompt : {"Plant a kumquat tree mock:text", "Water the fig mock:text"}) {
            const QString ran = runInTerminal(prompt);
            QVERIFY2(ran.isEmpty(), qPrintable(ran));
        }
        qputenv("CLAUDE_CONFIG_DIR", m_config.toUtf8());
        m_sidecar = startRealSidecar();
        QVERIFY(m_sidecar);
        m_db = std::make_unique<SessionDatabase>(m_dir.filePath("sessions.sqlite3"));
        QVERIFY(await<void>([&](auto done) { m_db->init(done); }).ok());
        m_index = std::make_unique<TranscriptIndex>(m_sidecar.get(), m_db.get());
    }

    void cleanupTestCase()
    {
        m_index.reset();
        m_sidecar.reset();
        m_db.reset();
    }

    // Found by a word, listed with their folder and first prompt; only what changed is read
    // again; a damaged or half-written file gives what can be read; a file gone goes.
    void indexFollowsTheFiles()
    {
        QCOMPARE(indexRun(true), 2);
        QVERIFY2(m_index->lastError().isEmpty(), qPrintable(m_index->lastError()));
        auto cards = find("kumquat");
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].title, QString("Plant a kumquat tree mock:text"));
        QCOMPARE(cards[0].preview, QString("Plant a kumquat tree mock:text"));
        QCOMPARE(cards[0].cwd, m_garden);
        QCOMPARE(cards[0].size, QFileInfo(m_files.first()).size());
        QCOMPARE(find("mock").size(), 2); // the reply's words too: "Hello from the mock"
        QCOMPARE(indexRun(false), 0);

        // A copy with a damaged line in its middle and a last line still being written.
        const QByteArray original = readAll(m_files.value("Plant a kumquat tree mock:text"));
        QList<QByteArray> lines = original.split('\n');
        lines.insert(lines.size() / 2, "{not json at all");
        const QString copy =
            copies() + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jsonl";
        QVERIFY(writeAll(copy, lines.join('\n') + "{\"type\":\"user\",\"message\":{\"ro"));
        QCOMPARE(indexRun(false), 1);
        QCOMPARE(find("kumquat").size(), 2);

        // The copy grows: read again, and its new words found.
        QByteArray grown = original;
        grown.replace("Plant a kumquat tree", "Pick a persimmon now");
        QVERIFY(writeAll(copy, grown, true));
        QCOMPARE(indexRun(false), 1);
        cards = find("persimmon");
        QCOMPARE(cards.size(), 1);
        QCOMPARE(cards[0].size, QFileInfo(copy).size());

        QVERIFY(QFile::remove(copy));
        QCOMPARE(indexRun(true), 0);
        QCOMPARE(find("persimmon").size(), 0);
        QCOMPARE(find("kumquat").size(), 1);
    }

    // The first page shows at once, the rest follows; the whole conversation in the end, with
    // the CLI's id to continue it by. A file gone says so.
    void opensReadOnlyPageByPage()
    {
        QCOMPARE(indexRun(true), 0);
        const QString big =
            copies() + QUuid::createUuid().toString(QUuid::WithoutBraces) + ".jsonl";
        QByteArray bytes;
        const QByteArray one = readAll(m_files.value("Water the fig mock:text"));
        while (bytes.size() < (3 << 20))
            bytes += one;
        QVERIFY(writeAll(big, bytes));
        const int repeats = int(bytes.size() / one.size());
        QCOMPARE(indexRun(false), 1);
        const auto cards = find("fig");
        QCOMPARE(cards.size(), 2);
        const auto card = cards[0].size > cards[1].size ? cards[0] : cards[1];

        AppStore store(nullptr);
        TranscriptViewer viewer(&store, m_sidecar.get(), nullptr);
        QList<std::pair<qsizetype, bool>> seen; // messages shown, all read
        const auto unsubscribe = store.subscribe([&](const StatePtr& state, const StatePtr&) {
            if (const SessionPtr s = state->sessions.viewingArchived; s && s->messagesLoaded)
                seen.append({s->messages.size(), s->transcriptComplete});
        });
        viewer.open(card);
        QVERIFY(store.getState()->sessions.viewingArchived);
        QTRY_VERIFY_WITH_TIMEOUT(!seen.isEmpty() && seen.last().second, 30000);
        unsubscribe();
        const SessionPtr shown = store.getState()->sessions.viewingArchived;
        // A megabyte a page: three or more steps, the first a part.
        QVERIFY(seen.size() >= 3);
        QVERIFY(!seen.first().second);
        QVERIFY(seen.first().first > 0 && seen.first().first < shown->messages.size());
        QCOMPARE(shown->id, card.id);
        QCOMPARE(shown->claudeSessionId, QFileInfo(big).completeBaseName());
        QVERIFY(!shown->actionError);
        // Every copy's prompt and reply, in order.
        QCOMPARE(shown->messages.size(), 2 * repeats);
        QCOMPARE(shown->messages.first()->content.first().text(),
                 QString("Water the fig mock:text"));

        QVERIFY(QFile::remove(big));
        viewer.open(card);
        QTRY_VERIFY_WITH_TIMEOUT(store.getState()->sessions.viewingArchived->actionError, 30000);
        QVERIFY(store.getState()->sessions.viewingArchived->actionError->startsWith(
            "Could not read this session"));
    }
};

QTEST_GUILESS_MAIN(TestTranscriptIndex)
#include "tst_transcriptindex.moc"
