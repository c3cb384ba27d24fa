// Release archives unpacked into a folder: what an honest packer makes, and every way an archive
// could reach outside the folder or fill the disk.

#include "UpdateFixtures.h"
#include "host/update/ArchiveUnpacker.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <sys/stat.h>

using namespace UpdateFixtures;
using Type = Entry::Type;

// Makes QList<Entry> usable as a QTest data column, since columns carry their values as QVariant.
// unpacking_data() describes archives as such lists, and unpacking() writes them out with
// libarchive before the unpacker sees them. The table tests pair an input with its outcome, either
// a value or the start of an error text. cutShortArchive() and permissionsKeptSafe() build their
// archive in the body, because they go on to damage the file or look at its modes.
Q_DECLARE_METATYPE(QList<Entry>)

class TestArchiveUnpacker : public QObject {
    Q_OBJECT

    // Every path under `dir`, relative, sorted.
    static QStringList listing(const QString& dir)
    {
        QStringList out;
        // Hidden adds dot files, and System adds broken links and pipes, which Qt leaves out
        // otherwise, so a stray one shows up in the comparison. Without FollowSymlinks the walk
        // does not descend into a linked folder.
        QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            out << QDir(dir).relativeFilePath(it.next());
        // The file system gives names in no fixed order. The sort goes by character code, so
        // capitals come first, which is why VERSION leads the list expected in unpacking().
        out.sort();
        return out;
    }

private Q_SLOTS:
    // A row is the run of paths of one archive, in order, with one result for each path. The order
    // matters, because the first path settles which top folder the later ones must share.
    void insidePaths_data()
    {
        QTest::addColumn<QStringList>("paths");
        QTest::addColumn<QStringList>("inside"); // "!" for refused
        // The top folder is stripped from the result, so the folder itself gives an empty string.
        // Doubled slashes and "." parts are dropped: "./orvan-1.1.0//bin/./x" becomes "bin/x".
        QTest::newRow("one top folder")
            << QStringList{"orvan-1.1.0/", "orvan-1.1.0/bin/orvan", "./orvan-1.1.0//bin/./x"}
            << QStringList{"", "bin/orvan", "bin/x"};
        QTest::newRow("absolute") << QStringList{"/etc/passwd"} << QStringList{"!"};
        // The first ".." cancels "orvan" and the second climbs above the place the archive is
        // unpacked to.
        QTest::newRow("climbing") << QStringList{"orvan/../../x"} << QStringList{"!"};
        // "other/b" is a harmless path by itself. It is refused because "orvan/a" has already made
        // "orvan" the top folder.
        QTest::newRow("a second top folder")
            << QStringList{"orvan/a", "other/b"} << QStringList{"a", "!"};
        // On Linux a backslash is an ordinary character in a file name, so this would be one odd
        // name and no climb; it is refused all the same.
        QTest::newRow("backslash") << QStringList{"orvan\\..\\x"} << QStringList{"!"};
        // Neither path names a folder that could become the top, so both are refused, unlike the
        // top folder itself, which is accepted as "".
        QTest::newRow("nothing") << QStringList{"", "."} << QStringList{"!", "!"};
    }
    void insidePaths()
    {
        QFETCH(QStringList, paths);
        QFETCH(QStringList, inside);
        // Handed to insidePath() for the whole row, so the top folder found with one path holds
        // for the next. Declared inside the loop it would start empty each time, and a second top
        // folder would pass.
        QString top;
        QStringList got;
        for (const QString& p : paths) {
            const auto in = ArchiveUnpacker::insidePath(p, top);
            got << (in ? *in : QStringLiteral("!"));
        }
        QCOMPARE(got, inside);
    }

    // `link` is the link's path below the top folder, and `target` is read from the folder that
    // holds the link.
    void links_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("inside");
        QTest::newRow("beside") << "lib/libx.so"
                                << "libx.so.1" << true;
        // Read from lib/a, "../b/y" is lib/b/y.
        QTest::newRow("up and down") << "lib/a/x"
                                     << "../b/y" << true;
        // One step up from lib is the top folder itself, which still counts as inside.
        QTest::newRow("up to the top") << "lib/x"
                                       << "../bin/orvan" << true;
        // The first ".." reaches the top folder from lib, the second leaves it.
        QTest::newRow("out by one") << "lib/x"
                                    << "../../y" << false;
        // The link sits at the top, so a single ".." is already outside. Naming the folder again
        // does not help: the unpacked folder does not carry the archive's top name, so "../orvan"
        // would be something else on disk.
        QTest::newRow("out and back in") << "x"
                                         << "../orvan/x" << false;
        QTest::newRow("absolute") << "x"
                                  << "/etc/passwd" << false;
        QTest::newRow("empty") << "x"
                               << "" << false;
    }
    void links()
    {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, inside);
        QCOMPARE(ArchiveUnpacker::linkStaysInside(link, target), inside);
    }

    void unpacking_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("error"); // empty: unpacked
        const QString t = "orvan-1.1.0";
        QList<Entry> good = release("1.1.0");
        // The two kinds of link spell the same file differently. A symbolic link's target is
        // relative to its own folder, while a hard link names the path in the archive, top folder
        // included.
        good << Entry{t + "/lib", Type::Folder, {}, {}, 0755}
             << Entry{t + "/lib/libx.so.1", Type::File, "lib", {}, 0644}
             << Entry{t + "/lib/libx.so", Type::Symlink, {}, "libx.so.1"}
             << Entry{t + "/lib/libx.copy", Type::Hardlink, {}, t + "/lib/libx.so.1"};
        QTest::newRow("a release") << good << "";
        QTest::newRow("absolute path")
            << QList<Entry>{{t, Type::Folder}, {"/tmp/orvan-evil", Type::File, "x"}}
            << "The update has a path outside its folder: /tmp/orvan-evil";
        QTest::newRow("climbing path")
            << QList<Entry>{{t, Type::Folder}, {t + "/../evil", Type::File, "x"}}
            << "The update has a path outside its folder: orvan-1.1.0/../evil";
        QTest::newRow("link leading out")
            << QList<Entry>{{t, Type::Folder}, {t + "/up", Type::Symlink, {}, "../../evil"}}
            << "The update has a link outside its folder: orvan-1.1.0/up";
        QTest::newRow("link to an absolute path")
            << QList<Entry>{{t, Type::Folder}, {t + "/etc", Type::Symlink, {}, "/etc"}}
            << "The update has a link outside its folder: orvan-1.1.0/etc";
        QTest::newRow("hard link to a file outside")
            << QList<Entry>{{t, Type::Folder}, {t + "/pw", Type::Hardlink, {}, "/etc/passwd"}}
            << "The update has a link outside its folder: orvan-1.1.0/pw";
        // The link d to bin is fine by itself, but d/x would then be written as bin/x. The refusal
        // is expected from the writing step, hence "Cannot unpack" and not a message about paths.
        QTest::newRow("writing through a link")
            << QList<Entry>{{t, Type::Folder},
                            {t + "/bin", Type::Folder},
                            {t + "/d", Type::Symlink, {}, "bin"},
                            {t + "/d/x", Type::File, "x"}}
            << "Cannot unpack orvan-1.1.0/d/x";
        // Each link alone stays inside; through the first, the second leads out.
        QTest::newRow("a link through a link")
            << QList<Entry>{{t, Type::Folder},
                            {t + "/a", Type::Folder},
                            {t + "/a/up", Type::Symlink, {}, ".."},
                            {t + "/out", Type::Symlink, {}, "a/up/.."}}
            << "The update has a chained link: orvan-1.1.0/out";
        // The same two links as in the row before, in the other order. When "out" is made, a/up
        // does not exist yet, so the later link must be checked against those made earlier, and it
        // is the one named.
        QTest::newRow("a link through a link made after it")
            << QList<Entry>{{t, Type::Folder},
                            {t + "/a", Type::Folder},
                            {t + "/out", Type::Symlink, {}, "a/up/.."},
                            {t + "/a/up", Type::Symlink, {}, ".."}}
            << "The update has a chained link: orvan-1.1.0/a/up";
        // The chain ends at x, well inside the folder, and is refused regardless: the rule is
        // about passing through a link, not about where it leads.
        QTest::newRow("a link to a link") << QList<Entry>{{t, Type::Folder},
                                                          {t + "/x", Type::File, "x"},
                                                          {t + "/one", Type::Symlink, {}, "x"},
                                                          {t + "/two", Type::Symlink, {}, "one"}}
                                          << "The update has a chained link: orvan-1.1.0/two";
        QTest::newRow("a link to itself")
            << QList<Entry>{{t, Type::Folder}, {t + "/self", Type::Symlink, {}, "self/.."}}
            << "The update has a chained link: orvan-1.1.0/self";
        // t/b/x is bin/x, a file inside, but the path to it goes through the link b.
        QTest::newRow("a hard link through a link")
            << QList<Entry>{{t, Type::Folder},
                            {t + "/bin", Type::Folder},
                            {t + "/bin/x", Type::File, "x"},
                            {t + "/b", Type::Symlink, {}, "bin"},
                            {t + "/h", Type::Hardlink, {}, t + "/b/x"}}
            << "The update has a chained link: orvan-1.1.0/h";
        QTest::newRow("a pipe") << QList<Entry>{{t, Type::Folder}, {t + "/fifo", Type::Fifo}}
                                << "The update has an entry that is not a file: orvan-1.1.0/fifo";
        QTest::newRow("two top folders")
            << QList<Entry>{{t + "/a", Type::File, "a"}, {"other/b", Type::File, "b"}}
            << "The update has a path outside its folder: other/b";
        // The only entry is the top name itself, and it is a file, so there is no folder whose
        // content could be unpacked.
        QTest::newRow("a file at the top")
            << QList<Entry>{{"orvan", Type::File, "x"}} << "The update has no top folder";
        // libarchive still writes a well-formed archive without entries, so this is "empty",
        // whereas the file of no bytes in damagedArchives_data() is "damaged".
        QTest::newRow("empty") << QList<Entry>{} << "The update is empty";
    }
    void unpacking()
    {
        QFETCH(QList<Entry>, entries);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString archive = dir.filePath("release.tar.gz");
        QVERIFY(writeArchive(archive, entries));
        // The target folder lies beside the archive in `dir`, so an entry that climbs one step out
        // of it turns up in the listing of `dir` below.
        const QString into = dir.filePath("into");
        QVERIFY(QDir().mkpath(into));

        const auto unpacked = ArchiveUnpacker::unpack(archive, into);
        QVERIFY2(error.isEmpty() ? unpacked.ok() : unpacked.error().startsWith(error),
                 qPrintable(unpacked.error()));
        // Whatever happened, nothing was written beside the folder.
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 (QStringList{"into", "release.tar.gz"}));
        // The absolute path row names this file, which a listing of the temporary folder could not
        // show.
        QVERIFY(!QFileInfo::exists("/tmp/orvan-evil"));
        if (!error.isEmpty())
            return;
        // The names have lost "orvan-1.1.0/". release() has no entries for share and
        // share/applications, so the unpacker has to make missing parent folders itself.
        QCOMPARE(listing(into),
                 (QStringList{"VERSION", "bin", "bin/orvan", "bin/orvan-sidecar", "lib",
                              "lib/libx.copy", "lib/libx.so", "lib/libx.so.1", "share",
                              "share/applications", "share/applications/dev.orvan.Orvan.desktop"}));
        QVERIFY(QFileInfo(into + "/bin/orvan").isExecutable());
        // symLinkTarget() gives an absolute path even for a relative link, so it is compared with
        // the absolute path of the file.
        QCOMPARE(QFileInfo(into + "/lib/libx.so").symLinkTarget(),
                 QFileInfo(into + "/lib/libx.so.1").absoluteFilePath());
        // The archive holds no bytes for a hard link, so a size of 3, the length of "lib", shows
        // that it shares the content of libx.so.1.
        QCOMPARE(QFile(into + "/lib/libx.copy").size(), 3);
    }

    void damagedArchives_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("error");
        QTest::newRow("not an archive") << QByteArray(4096, 'x') << "The update is damaged";
        QTest::newRow("nothing") << QByteArray() << "The update is damaged";
    }
    void damagedArchives()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, error);
        QTemporaryDir dir;
        QFile f(dir.filePath("release.tar.gz"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        // Closing flushes the bytes to disk before unpack() opens the file by its name.
        f.close();
        const auto unpacked = ArchiveUnpacker::unpack(f.fileName(), dir.path());
        QVERIFY2(unpacked.error().startsWith(error), qPrintable(unpacked.error()));
    }

    void cutShortArchive()
    {
        QTemporaryDir dir;
        QList<Entry> entries = release("1.1.0");
        QByteArray noise(1 << 20, Qt::Uninitialized);
        // Fills the block with values from 0 to 250, starting 0, 138, 25, and the same on each
        // run.
        for (qsizetype i = 0; i < noise.size(); ++i)
            noise[i] = char((i * 7919) % 251);
        entries << Entry{"orvan-1.1.0/data", Type::File, noise};
        const QString archive = dir.filePath("release.tar.gz");
        QVERIFY(writeArchive(archive, entries));
        QFile f(archive);
        // The start of the gzip stream survives, so the archive is recognised and the damage shows
        // only while reading, unlike the inputs of damagedArchives().
        QVERIFY(f.resize(f.size() / 2));
        QVERIFY(QDir().mkpath(dir.filePath("into")));
        const auto unpacked = ArchiveUnpacker::unpack(archive, dir.filePath("into"));
        QVERIFY2(unpacked.error().startsWith("The update is damaged"),
                 qPrintable(unpacked.error()));
    }

    // Nothing the archive says makes a file set-user-id or writable by others.
    void permissionsKeptSafe()
    {
        QTemporaryDir dir;
        // 04777 is the set-user-id bit plus reading, writing and running for everyone. The folder
        // "o" is the top one, so the file lands at into/suid.
        const QList<Entry> entries{{"o", Type::Folder, {}, {}, 0777},
                                   {"o/suid", Type::File, "x", {}, 04777}};
        QVERIFY(writeArchive(dir.filePath("a.tar.gz"), entries));
        QVERIFY(QDir().mkpath(dir.filePath("into")));
        QVERIFY(ArchiveUnpacker::unpack(dir.filePath("a.tar.gz"), dir.filePath("into")));
        const auto perms = QFileInfo(dir.filePath("into/suid")).permissions();
        // Execution by the owner has to survive the trimming of the mode, or the programs of a
        // release could not start.
        QVERIFY(perms & QFile::ExeOwner);
        QVERIFY(!(perms & QFile::WriteOther) && !(perms & QFile::WriteGroup));
        // QFile::Permissions has no flag for set-user-id, so the mode is read with stat().
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(dir.filePath("into/suid")).constData(), &st) == 0);
        QVERIFY(!(st.st_mode & S_ISUID));
    }

    // A disk that fills while unpacking: the write that runs out of room fails the unpacking,
    // whether the file's first block or a later one finds the disk full; no file is left with a
    // hole where its bytes should be.
    void diskFull_data()
    {
        QTest::addColumn<qint64>("room");
        // 64 KiB takes the small files of the release but only a fraction of the 4 MiB file; 2 MiB
        // takes about half of it.
        QTest::newRow("full from the start") << qint64(64 << 10);
        QTest::newRow("full half way") << qint64(2 << 20);
    }
    void diskFull()
    {
        QFETCH(qint64, room);
        QTemporaryDir dir;
        QList<Entry> entries = release("1.1.0");
        // One repeated letter compresses to very little, so the archive is small and it is the
        // unpacked file that needs 4 MiB.
        entries << Entry{"orvan-1.1.0/big", Type::File, QByteArray(4 << 20, 'b')};
        QVERIFY(writeArchive(dir.filePath("a.tar.gz"), entries));
        SmallDisk disk(room);
        REQUIRE_SMALL_DISK(disk);

        const auto unpacked = ArchiveUnpacker::unpack(dir.filePath("a.tar.gz"), disk.path());
        QVERIFY(!unpacked);
        // The message has to name the big file, which also shows that the small entries before it
        // still found room.
        QVERIFY2(unpacked.error().startsWith("Cannot unpack orvan-1.1.0/big"),
                 qPrintable(unpacked.error()));
    }
};

QTEST_GUILESS_MAIN(TestArchiveUnpacker)
#include "tst_archiveunpacker.moc"
