/*
 * Exercises a persistent key and value store kept in one JSON file, mostly by writing through one
 * store and reading back through a second one or from the raw bytes. Every test function works in
 * its own temporary folder, so nothing carries over between them. The early tests cover round
 * trips, the change signal and permissions. The later ones damage the file, block its folder,
 * limit its size or kill the writer, and check what is left on disk. Expected warnings are
 * registered before the step that logs them, because QTest fails a test whose announced message
 * does not come.
 */
#include "ui/storage/AppPaths.h"
#include "ui/storage/KeyValueStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

class TestKeyValueStore : public QObject {
    Q_OBJECT

    QString fileIn(const QTemporaryDir& dir) { return dir.filePath("store.json"); }

    // Gives the permission bits alone, the file type masked off, or -1 when stat fails, which no
    // expected mode can equal.
    static int modeOf(const QString& path)
    {
        struct stat info {};
        return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 0777)
                                                                       : -1;
    }

private Q_SLOTS:
    // Test mode points QStandardPaths at separate folders, so code that asks it for a location
    // does not touch the user's real data.
    void initTestCase() { QStandardPaths::setTestModeEnabled(true); }

    void valuesSurviveARestart()
    {
        QTemporaryDir dir;
        {
            // The inner scope destroys this store before the second one opens the same file.
            KeyValueStore store(fileIn(dir));
            store.setValue("orvan:settings", R"({"defaultModel":"x","debugMode":true})");
            store.setValue("orvan:sidebar-order", "[\"a\",\"b\"]");
            store.setValue("gone", "soon");
            // Set and removed before the flush, the key has to be absent after loading, not
            // present with an empty value.
            store.remove("gone");
            QVERIFY(store.flush().ok());
        }
        KeyValueStore again(fileIn(dir));
        QVERIFY(again.loadProblem().isEmpty());
        QCOMPARE(again.value("orvan:settings").value_or("missing"),
                 QString(R"({"defaultModel":"x","debugMode":true})"));
        QCOMPARE(again.value("orvan:sidebar-order", "missing"), QString("[\"a\",\"b\"]"));
        QVERIFY(!again.value("gone").has_value());
        // The lists are compared in order, so this also fixes the order in which keys() returns
        // them.
        QCOMPARE(again.keys(), (QStringList{"orvan:settings", "orvan:sidebar-order"}));
    }

    void unicodeAndEmptyValues_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("non-ASCII") << QString::fromUtf8("Ärger ✓ 🚀");
        // Newline, tab, quote and backslash all need escaping inside a JSON string.
        QTest::newRow("control characters") << QString("a\nb\tc\"d\\e");
    }

    void unicodeAndEmptyValues()
    {
        QFETCH(QString, value);
        QTemporaryDir dir;
        {
            KeyValueStore store(fileIn(dir));
            store.setValue("k", value);
        } // the destructor writes what is pending
        KeyValueStore again(fileIn(dir));
        // An empty value must still count as present. The check also guards the dereference below,
        // as QVERIFY leaves the function when it fails.
        QVERIFY(again.value("k").has_value());
        QCOMPARE(*again.value("k"), value);
    }

    void changeSignalOnlyForRealChanges()
    {
        QTemporaryDir dir;
        KeyValueStore store(fileIn(dir));
        QSignalSpy changed(&store, &KeyValueStore::changed);
        store.setValue("a", "1");
        store.setValue("a", "1"); // same value: nothing to tell
        store.setValue("a", "2");
        store.remove("missing");
        store.remove("a");
        // The three are "a" becoming 1, "a" becoming 2 and "a" being removed. Repeating a value or
        // removing an unknown key adds none.
        QCOMPARE(changed.size(), 3);
        QCOMPARE(changed[0][0].toString(), QString("a"));
    }

    void filesAreTheUsersOnly()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data/Orvan");
        // Neither "data" nor "data/Orvan" exists yet, so the call has to create both levels.
        QVERIFY(AppPaths::ensurePrivateDir(folder).ok());
        QCOMPARE(modeOf(folder), 0700);
        KeyValueStore store(folder + "/store.json");
        store.setValue("k", "v");
        QVERIFY(store.flush().ok());
        QCOMPARE(modeOf(folder + "/store.json"), 0600);
        // The atomic write leaves no temporary file behind.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{"store.json"});
    }

    void unreadableFileIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        // Cut off in the middle of a word, so parsing fails. The next row parses, but its root is
        // not an object.
        QTest::newRow("not JSON") << QByteArray("{\"orvan:settings\": tru");
        QTest::newRow("an array") << QByteArray("[1, 2]");
    }

    void unreadableFileIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QTemporaryDir dir;
        QFile file(fileIn(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        // Registered before the constructor runs, since loading and its warning happen there.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not read .*kept it as"));
        KeyValueStore store(fileIn(dir));
        QVERIFY(!store.loadProblem().isEmpty());
        QVERIFY(store.keys().isEmpty());
        const QStringList aside = QDir(dir.path()).entryList({"store.json.unreadable-*"});
        QCOMPARE(aside.size(), 1);
        QFile kept(dir.filePath(aside.first()));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        // The copy is compared byte for byte, so setting it aside must not reformat or shorten it.
        QCOMPARE(kept.readAll(), content);
        // The store works on with a fresh file.
        store.setValue("k", "v");
        QVERIFY(store.flush().ok());
        QVERIFY(QFile::exists(fileIn(dir)));
    }

    // A file that could be neither read nor moved may hold what the user needs: it stays as it is,
    // whatever this run changes.
    void unreadableFileThatCannotBeSetAsideIsNeverOverwritten()
    {
        QTemporaryDir dir;
        const QByteArray content("{\"orvan:settings\": tru");
        QFile file(fileIn(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        file.close();

        QTest::ignoreMessage(QtWarningMsg,
                             QRegularExpression("^Could not read .*left it in place"));
        // The function passed in takes the place of moving the file. Returning false makes the
        // move count as failed.
        KeyValueStore store(fileIn(dir), [](const QString&, const QString&) { return false; });
        QVERIFY(!store.isWritable());
        store.setValue("k", "v");
        // Changes still work in memory for this run, although flush() reports that they cannot be
        // saved.
        QCOMPARE(store.value("k"), std::optional<QString>("v"));
        QVERIFY(!store.flush().ok());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"store.json"});
    }

    void valuesThatAreNotTextAreIgnored()
    {
        QTemporaryDir dir;
        QFile file(fileIn(dir));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only "a" holds a string. The number and the object are skipped without costing the entry
        // beside them.
        file.write(R"({"a":"text","b":5,"c":{"x":1}})");
        file.close();
        KeyValueStore store(fileIn(dir));
        QCOMPARE(store.keys(), QStringList{"a"});
    }

    void failedWriteIsReportedAndRetried()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath("data");
        QVERIFY(QDir().mkpath(folder));
        KeyValueStore store(folder + "/store.json");
        store.setValue("a", "1");
        QVERIFY(store.flush().ok());

        // A file where the folder was makes every write fail, for root too.
        QVERIFY(QDir().rename(folder, folder + ".away"));
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QSignalSpy failed(&store, &KeyValueStore::writeFailed);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not save"));
        store.setValue("a", "2");
        QVERIFY(!store.flush().ok());
        // The signal has to arrive through the event loop after flush() has returned, because
        // wait() only counts emissions made while it is waiting.
        QVERIFY(failed.wait());

        // The blocking file has to go first, or the folder could not be renamed back to its old
        // path.
        QVERIFY(QFile::remove(folder));
        QVERIFY(QDir().rename(folder + ".away", folder));
        {
            KeyValueStore reader(folder + "/store.json");
            // The disk still has the value from the last good flush, while "2" exists only in the
            // first store's memory.
            QCOMPARE(reader.value("a", ""), QString("1"));
        }
        // The next change writes everything, the failed change included.
        store.setValue("b", "3");
        QVERIFY(store.flush().ok());
        KeyValueStore reader(folder + "/store.json");
        QCOMPARE(reader.value("a", ""), QString("2"));
        QCOMPARE(reader.value("b", ""), QString("3"));
    }

    // A full disk: the write fails, the good file stays as it was (not an empty or short one),
    // the store says so, tries again by itself, and says when it works again.
    void fullDiskKeepsTheGoodFile()
    {
        QTemporaryDir dir;
        KeyValueStore store(fileIn(dir));
        store.setValue("a", "1");
        QVERIFY(store.flush().ok());
        QFile file(fileIn(dir));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray good = file.readAll();
        file.close();

        QSignalSpy failed(&store, &KeyValueStore::writeFailed);
        QSignalSpy recovered(&store, &KeyValueStore::writeRecovered);
        // Going over the file size limit raises SIGXFSZ, which ends the process by default. With
        // the signal ignored, the write returns an error instead.
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        rlimit tight = old;
        // Leaves room for the present file plus 16 bytes, far too little for the 4096 characters
        // set below. Only the soft limit is lowered, so it can be raised again without privileges.
        tight.rlim_cur = rlim_t(good.size() + 16);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &tight), 0);
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("^Could not save"));
        store.setValue("big", QString(4096, 'x'));
        // The result is kept and checked only after the limit is restored. A failing QVERIFY here
        // would return early and leave the limit on for the tests that follow.
        const bool flushed = store.flush().ok();
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &old), 0);
        QVERIFY(!flushed);
        QTRY_COMPARE(failed.size(), 1);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), good);
        file.close();
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"store.json"});

        // Room again: the retry writes what waited, with no new change needed.
        QTRY_COMPARE_WITH_TIMEOUT(recovered.size(), 1, KeyValueStore::RetryMs * 3);
        KeyValueStore reader(fileIn(dir));
        QCOMPARE(reader.value("big", "").size(), 4096);
    }

    // A writer killed at any moment leaves a file that reads whole.
    void killedWriterLeavesAWholeFile()
    {
        QTemporaryDir dir;
        // The rounds share one file, so later writers start from what the last kill left. The
        // pauses of 150, 220 and 290 ms make the kill land at different moments.
        for (int round = 0; round < 3; ++round) {
            QProcess writer;
            writer.start(ORVAN_TEST_SUPPORT_DIR "/kvhammer", {fileIn(dir)});
            QVERIFY(writer.waitForStarted());
            QVERIFY(writer.waitForReadyRead(10000));
            QTest::qWait(150 + 70 * round);
            ::kill(pid_t(writer.processId()), SIGKILL);
            QVERIFY(writer.waitForFinished(5000));

            KeyValueStore store(fileIn(dir));
            QVERIFY2(store.loadProblem().isEmpty(), qPrintable(store.loadProblem()));
            const QString counter = store.value("counter", "");
            // A missing counter converts to 0 and fails here. Without this check an empty counter
            // would pass the next line, as every string ends with the empty one.
            QVERIFY(counter.toLongLong() >= 1);
            // Both values must come from the same write. A file mixing two writes would have
            // padding that ends in another number.
            QVERIFY(store.value("padding", "").endsWith(counter));
        }
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStore)
#include "tst_keyvaluestore.moc"
