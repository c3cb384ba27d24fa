// The updater against a release server on loopback over TLS (the test's own certificate), with
// releases signed by the real minisign tool, installed into a real per-user install folder that
// is switched over and started again; and the banner over it.

#include "UpdateFixtures.h"
#include "host/update/InstallFolder.h"
#include "host/update/Relaunch.h"
#include "host/update/UpdateRules.h"
#include "host/update/Updater.h"
#include "ui/windows/UpdateBanner.h"

#include <QDesktopServices>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateFixtures;

// Stands in for the browser.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    // In the order of opening; the whole list is compared, so a page opened twice would show.
    QList<QUrl> opened;
public Q_SLOTS:
    // QDesktopServices::setUrlHandler() finds this by the name "open", so it has to stay a slot of
    // that name taking a QUrl.
    void open(const QUrl& url) { opened << url; }
};

// initTestCase() makes one server, one certificate and two key pairs for the whole run, while
// tests that need an install folder make a fresh one. A test publishes a signed archive under
// m_www, adds a manifest if it goes through a check, runs an Updater with a config() and then
// looks at what is on disk. Published files stay until the end, so a test can fetch again, or
// overwrite, what an earlier one left there.
class TestUpdater : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The folder the server serves; publish() and writeManifest() put their files here.
    QString m_www;
    // Used on both sides: the server presents this certificate, and config() names it as the one
    // to trust.
    QString m_certFile;
    // The key config() gives the updater. m_other signs what has to be refused.
    Key m_key;
    Key m_other;
    ReleaseServer m_server;
    // Kept for the addresses that must be plain http, which address() cannot build.
    int m_port = 0;

    QString address(const QString& path) const { return m_server.address(path); }

    static QString here() { return UpdateRules::currentTarget(); }

    // Puts an archive of `entries` on the server, signed by `signer` as the release of `version`
    // for `target` (as the packager signs); its manifest entry.
    QJsonObject publish(const QString& name, const QString& version, const QList<Entry>& entries,
                        const Key& signer, bool legacy = false, const QString& target = here())
    {
        const QString file = m_www + "/" + name + ".tar.gz";
        if (!writeArchive(file, entries))
            qFatal("cannot write %s", qPrintable(file));
        // The version and target go into the signed trusted comment, so a caller can sign an
        // archive as something other than what it later offers it as.
        const QString signature = signer.sign(file, legacy, releaseComment(version, target));
        // This is the plain address. A test that wants the server to misbehave replaces "url" with
        // one that has a prefix such as "cut/", and the signature still fits the file.
        return QJsonObject{{"url", address(name + ".tar.gz")}, {"signature", signature}};
    }

    void writeManifest(const QString& name, const QByteArray& text)
    {
        QFile f(m_www + "/" + name);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            qFatal("cannot write the manifest");
    }

    // Holds an entry for a single target. Passing a foreign target makes a release that has
    // nothing for this machine.
    static QByteArray manifest(const QString& version, const QJsonObject& entry,
                               const QString& target = UpdateRules::currentTarget())
    {
        return QJsonDocument(QJsonObject{{"version", version},
                                         {"notes", "Faster"},
                                         {"pub_date", "2026-12-16T10:00:00Z"},
                                         {"platforms", QJsonObject{{target, entry}}}})
            .toJson();
    }

    // A per-user install of 1.0.0, as the installer leaves it; `besides` are installed too but
    // not current.
    static InstallFolder installed(const QString& root, const QStringList& besides = {})
    {
        for (const QString& version : QStringList{"1.0.0"} + besides) {
            const QString bin = root + "/versions/" + version + "/bin";
            QDir().mkpath(bin);
            QFile program(bin + "/orvan");
            program.open(QIODevice::WriteOnly);
            program.write(programSaying(version));
            program.close();
            // Without the owner's execute bit the script could not be started, neither by the
            // updater nor after falling back.
            program.setPermissions(program.permissions() | QFile::ExeOwner);
        }
        InstallFolder folder(root);
        // 1.0.0 becomes current even when a version in `besides` is higher, which lets the tests
        // tell the running version from the newest one installed.
        if (!folder.makeCurrent("1.0.0"))
            qFatal("cannot make the install");
        return folder;
    }

    // What the tests change is the manifest's path, or the returned copy. The endpoint holds the
    // server's port, so this must not be called before the server has started.
    UpdaterConfig config(const QString& manifestPath = "update.json") const
    {
        UpdaterConfig c;
        c.endpoint = QUrl(address(manifestPath));
        c.publicKey = m_key.setting();
        c.currentVersion = "1.0.0";
        c.target = UpdateRules::currentTarget();
        c.trusted = QSslCertificate::fromPath(m_certFile);
        // The stall limit is shorter than both deadlines, so a silent server is reported as
        // stopped after 1.5 s, while one that keeps dripping runs into the deadline of 3 s or 4 s.
        // Bringing these values together would blur the two errors.
        c.stallTimeoutMs = 1500;
        c.checkDeadlineMs = 3000;
        c.downloadDeadlineMs = 4000;
        // 4 MiB, the "4 MB" of the expected messages. The archives of the tests have to stay below
        // it unless they are about the limit.
        c.archiveLimit = 4 << 20;
        c.defaultPage = QUrl("https://orvan.example/download");
        return c;
    }

    // Turns the callback's answer into one string for the tables: "fails: " and the error, "none",
    // or "update 1.1.0", with " page " and the address added when the update cannot be installed
    // here.
    static QString checked(Updater& updater)
    {
        // Empty means no answer yet, which keeps waiting apart from the answer "none".
        std::optional<QString> outcome;
        updater.check([&](Result<std::optional<AvailableUpdate>> found) {
            outcome = !found           ? "fails: " + found.error()
                      : !found.value() ? QStringLiteral("none")
                                       : "update " + found.value()->version +
                                             (found.value()->installable
                                                  ? QString()
                                                  : " page " + found.value()->page.toString());
        });
        // Waits by running the event loop, which the network replies and timers of the updater
        // need in order to proceed.
        if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 20000))
            return "no answer";
        return *outcome;
    }

    // Starts out as a failure, so an install that does not report back cannot pass for a success.
    struct Installation {
        Result<void> result = Failure{"not finished"};
        bool finished = false;
        QList<DownloadEvent> events;
    };
    // Runs one download and install to its end, keeping the events in the order they came. An
    // error from the updater is left in `result` for the caller to judge.
    static Installation install(Updater& updater, const AvailableUpdate& update)
    {
        Installation out;
        updater.downloadAndInstall(
            update, [&](const DownloadEvent& e) { out.events << e; },
            [&](Result<void> r) {
                out.result = r;
                out.finished = true;
            });
        if (!QTest::qWaitFor([&] { return out.finished; }, 30000))
            out.result = Failure{"no answer"};
        return out;
    }

    // Builds by hand what a check would have found, so refusals() and trial() need no manifest. It
    // also lets them offer a version that the archive's signature contradicts.
    AvailableUpdate offered(const QString& version, const QJsonObject& entry) const
    {
        AvailableUpdate u;
        u.version = version;
        u.currentVersion = "1.0.0";
        u.url = QUrl(entry.value("url").toString());
        u.signature = entry.value("signature").toString();
        return u;
    }

    // Lists direct children only, dot names included, so a hidden leftover is noticed. A folder
    // that does not exist gives an empty list, the same as an empty folder.
    static QStringList names(const QString& dir)
    {
        return QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                                   QDir::Name);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The fixtures run these tools as separate programs. Asking for them first gives one clear
        // message in place of a puzzling failure later.
        for (const char* tool : {"minisign", "openssl", "python3"}) {
            if (QStandardPaths::findExecutable(tool).isEmpty())
                QFAIL(qPrintable(
                    QStringLiteral("%1 is not installed (scripts/setup installs it)").arg(tool)));
        }
        m_www = m_dir.filePath("www");
        QVERIFY(QDir().mkpath(m_www));
        m_certFile = makeCertificate(m_dir.path());
        // makeCertificate() returns the path even when openssl failed, so the file itself is
        // looked for.
        QVERIFY(QFileInfo::exists(m_certFile));
        m_key = Key::make(m_dir.path(), "release");
        m_other = Key::make(m_dir.path(), "other");
        // The port is known once the server has reported it, so address(), and with it publish()
        // and config(), give usable addresses from here on.
        QVERIFY(m_server.start(m_www, m_certFile));
        m_port = m_server.port();
    }

    void cleanupTestCase() { m_server.stop(); }

    // The order of the rows matters. The row "newer" writes newer.json, and later rows with an
    // empty manifestText fetch that file again; other.json is shared between two rows in the same
    // way.
    void checks_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("manifestText");
        QTest::addColumn<bool>("trusted");
        QTest::addColumn<QString>("install"); // "": 1.0.0; "besides 1.2.0"; "package": none
        QTest::addColumn<QString>("outcome");
        // A check is expected to offer this entry although "s" is no signature: the signature is
        // not examined until the install.
        const QJsonObject entry{{"url", "https://127.0.0.1/orvan.tar.gz"}, {"signature", "s"}};
        QTest::newRow("newer") << "newer.json" << manifest("1.1.0", entry) << true << ""
                               << "update 1.1.0";
        QTest::newRow("the same version") << "same.json" << manifest("1.0.0", entry) << true << ""
                                          << "none";
        // 1.1.0 is above the running 1.0.0 but below the 1.2.0 that lies beside it, so there is
        // nothing to offer.
        QTest::newRow("newer than this run, older than one installed")
            << "newer.json" << QByteArray() << true << "besides 1.2.0"
            << "none";
        // An empty answer means that there is no update, and is not an error.
        QTest::newRow("no content") << "none/update.json" << QByteArray() << true << ""
                                    << "none";
        QTest::newRow("not JSON") << "html.json" << QByteArray("<html>gone</html>") << true << ""
                                  << "fails: The release manifest is not a JSON object";
        QTest::newRow("no entry for this platform")
            << "other.json" << manifest("1.1.0", entry, "plan9-mips") << true << ""
            << "fails: The release has nothing for " + UpdateRules::currentTarget();
        // The manifest that fails in the row before is enough here, because a package install
        // downloads nothing. It names no page, so the config's defaultPage is given.
        QTest::newRow("a package install learns of it, with the page")
            << "other.json" << QByteArray() << true << "package"
            << "update 1.1.0 page https://orvan.example/download";
        QTest::newRow("no manifest") << "missing.json" << QByteArray() << true << ""
                                     << "fails: The update server answered 404";
        // Nothing arrives, so the stall limit of 1.5 s ends the check before the deadline of 3 s.
        QTest::newRow("a server that never answers")
            << "hang/update.json" << QByteArray() << true << ""
            << "fails: The update server stopped answering";
        // Bytes keep arriving, so the stall limit does not end this one; the deadline for the
        // whole check does.
        QTest::newRow("a manifest dripped a byte at a time")
            << "drip/newer.json" << QByteArray() << true << ""
            << "fails: The update server took too long";
        // The first request goes out over https, so looking at the configured address is not
        // enough: the redirect has to be judged as well.
        QTest::newRow("sent on to plain http")
            << "redirect-http/newer.json" << QByteArray() << true << ""
            << "fails: The update server sent the request to an address that is not https";
        QTest::newRow("a certificate nobody vouches for")
            << "newer.json" << QByteArray() << false << ""
            << "fails: Cannot reach the update server";
        // "http" is no path on the server but a mark for checks(), which then swaps in an http
        // endpoint.
        QTest::newRow("plain http") << "http" << QByteArray() << true << ""
                                    << "fails: The update address is not https";
    }
    void checks()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, manifestText);
        QFETCH(bool, trusted);
        QFETCH(QString, install);
        QFETCH(QString, outcome);
        if (!manifestText.isEmpty())
            writeManifest(path, manifestText);
        UpdaterConfig c = config(path);
        // With no certificate to trust, the server's self-signed one has nothing to vouch for it.
        if (!trusted)
            c.trusted.clear();
        if (path == "http")
            c.endpoint = QUrl(QStringLiteral("http://127.0.0.1:%1/newer.json").arg(m_port));
        QTemporaryDir root;
        // Left empty for "package": an updater without an install folder can tell of a release but
        // not install it.
        std::optional<InstallFolder> folder;
        // mid(8) cuts off "besides ", which is 8 characters long, and leaves "1.2.0".
        if (install != "package")
            folder =
                installed(root.path(), install.startsWith("besides ") ? QStringList{install.mid(8)}
                                                                      : QStringList());
        QElapsedTimer clock;
        clock.start();
        Updater updater(c, folder);
        const QString got = checked(updater);
        // Compares the beginning only, so an expected error may be followed by details that differ
        // between machines.
        QVERIFY2(got.startsWith(outcome), qPrintable(got));
        // However the server behaves, the check ends by its deadline.
        QVERIFY(clock.elapsed() < c.checkDeadlineMs + 2000);
    }

    // The whole way: offered, downloaded with its events, checked, unpacked as a version of its
    // own, made current, and the new version started; it then clears the old one away.
    void installs_data()
    {
        // `how` is a prefix for the archive's address that tells the server how to behave, and
        // `sized` says whether the download is expected to announce its length.
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<bool>("sized");
        QTest::newRow("prehashed signature") << "" << false << true;
        QTest::newRow("legacy signature") << "" << true << true;
        QTest::newRow("no announced size") << "unsized/" << false << false;
    }
    void installs()
    {
        QFETCH(QString, how);
        QFETCH(bool, legacy);
        QFETCH(bool, sized);
        QList<Entry> entries = release("1.1.0");
        // Big enough to come in several pieces.
        QByteArray payload(3 << 20, Qt::Uninitialized);
        // Even uncompressed, these 3 MiB and the small files stay below the archiveLimit of 4 MiB,
        // so the size limit does not come into play.
        for (qsizetype i = 0; i < payload.size(); ++i)
            payload[i] = char((i * 2654435761u) >> 13);
        entries << Entry{"orvan-1.1.0/share/payload", Entry::File, payload};
        QJsonObject entry = publish("good", "1.1.0", entries, m_key, legacy);
        entry["url"] = address(how + "good.tar.gz");
        writeManifest("good.json", manifest("1.1.0", entry));

        QTemporaryDir root;
        const InstallFolder folder = installed(root.path());
        Updater updater(config("good.json"), folder);
        std::optional<AvailableUpdate> update;
        updater.check([&](Result<std::optional<AvailableUpdate>> found) {
            // Inside the lambda a failed QVERIFY leaves just the lambda. `update` then stays
            // empty, and the wait below fails too.
            QVERIFY(found && found.value());
            update = *found.value();
        });
        QTRY_VERIFY(update.has_value());

        const Installation done = install(updater, *update);
        QVERIFY2(done.result, qPrintable(done.result.error()));
        // At the least Started, one Progress and Finished.
        QVERIFY(done.events.size() >= 3);
        QCOMPARE(done.events.first().kind, DownloadEvent::Kind::Started);
        QCOMPARE(done.events.last().kind, DownloadEvent::Kind::Finished);
        const qint64 archiveSize = QFileInfo(m_www + "/good.tar.gz").size();
        // An unannounced size has to arrive as no value, not as 0, so that a percentage is not
        // worked out from it.
        QCOMPARE(done.events.first().contentLength,
                 sized ? std::optional<qint64>(archiveSize) : std::nullopt);
        qint64 received = 0;
        // chunkLength is the size of one piece and not a running total, so the pieces have to add
        // up to the archive exactly.
        for (const DownloadEvent& e : done.events)
            received += e.kind == DownloadEvent::Kind::Progress ? e.chunkLength : 0;
        QCOMPARE(received, archiveSize);

        QCOMPARE(folder.currentVersion(), QString("1.1.0"));
        QCOMPARE(folder.previousVersion(), QString("1.0.0")); // on trial until it has run
        QCOMPARE(names(root.filePath("versions")), (QStringList{"1.0.0", "1.1.0"}));
        QCOMPARE(names(folder.downloads()), QStringList());
        QCOMPARE(QFile(folder.versionFolder("1.1.0") + "/share/payload").size(), payload.size());
        // release() gives the top folder the mode 0755. A version left with the mode of a private
        // temporary folder could not be entered by other users.
        QVERIFY(QFileInfo(folder.versionFolder("1.1.0")).permissions() & QFile::ExeOther);

        QVERIFY(updater.restart());
        // The path goes through the link `current` and not through versions/1.1.0, so it starts
        // whichever version is current at that moment.
        QCOMPARE(updater.relaunchProgram(), root.filePath("current/bin/orvan"));
        QVERIFY(QProcess::startDetached(updater.relaunchProgram(), {"--after-update"}));
        // The script writes to ../started as seen from its own bin. Reached through `current`,
        // that is still the folder of 1.1.0.
        QFile started(folder.versionFolder("1.1.0") + "/started");
        // The program runs detached, so its file is polled for. The shell creates the file before
        // echo fills it, hence the check of the size.
        QTRY_VERIFY(started.exists() && started.size() > 0);
        QVERIFY(started.open(QIODevice::ReadOnly));
        QCOMPARE(started.readAll().trimmed(), QByteArray("1.1.0 --after-update"));

        // The old version stays until the new one has run and quit cleanly; then it goes.
        folder.settle("1.0.0");
        // 1.0.0 is no longer the current version, so its settling clears nothing away.
        QCOMPARE(names(root.filePath("versions")), (QStringList{"1.0.0", "1.1.0"}));
        folder.settle("1.1.0");
        QCOMPARE(names(root.filePath("versions")), QStringList{"1.1.0"});
        QCOMPARE(folder.previousVersion(), QString());
        // The downloads folder itself is gone as well, not just emptied.
        QCOMPARE(names(root.path()), (QStringList{"current", "versions"}));
    }

    // Whatever goes wrong, the installed app is untouched and no download is left behind.
    void refusals_data()
    {
        // `how` names the case that refusals() sets up. One that ends in a slash doubles as the
        // server's path prefix for the archive.
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("error");
        QTest::newRow("signature of another archive") << "swapped"
                                                      << "The update's signature does not match";
        QTest::newRow("signed with another key") << "other key"
                                                 << "The update is signed with another key";
        QTest::newRow("trusted comment changed")
            << "comment"
            << "The update's trusted comment does not match its signature";
        // The archive and its signature are genuine, so verification passes; the version in the
        // signed comment is what gives it away.
        QTest::newRow("an older signed release offered as newer")
            << "replayed"
            << "The update is signed as version 1.0.1, not 1.1.0";
        QTest::newRow("another platform's signed release")
            << "other target"
            << "The update is signed for plan9-mips, not " + here();
        // 1.1.0 is newer than the running 1.0.0, so the install has to compare with the installed
        // versions too, not just with the current one.
        QTest::newRow("older than a version installed beside")
            << "installed beside"
            << "Version 1.1.0 is not newer than the installed 1.2.0";
        QTest::newRow("cut short") << "cut/"
                                   << "The download was cut short";
        QTest::newRow("stops sending") << "stall/"
                                       << "The update server stopped answering";
        QTest::newRow("dripped a byte at a time") << "drip/"
                                                  << "The update server took too long";
        // 5 MiB against a limit of 4 MiB, with an announced length that already tells. In the next
        // row the body does not end, so the received bytes have to be counted.
        QTest::newRow("announced larger than a release can be")
            << "large"
            << "The release is larger than 4 MB";
        QTest::newRow("a body without end") << "endless/"
                                            << "The release is larger than 4 MB";
        QTest::newRow("a path out of the folder")
            << "escape"
            << "The update has a path outside its folder: orvan-1.1.0/../../evil";
        QTest::newRow("no app inside") << "empty"
                                       << "The update does not hold the app";
        // The signature and the content are in order here. The refusal comes from running the
        // unpacked program with --version before it is made current.
        QTest::newRow("a program that fails to start")
            << "fails"
            << "Version 1.1.0 does not start: it ended with status 3";
        QTest::newRow("a program that is another version")
            << "other version"
            << "Version 1.1.0 does not start: it answered \"Orvan 1.0.9\", not \"Orvan 1.1.0\"";
        QTest::newRow("disk full while unpacking") << "full"
                                                   << "Cannot unpack orvan-1.1.0/big";
        QTest::newRow("archive over plain http") << "http"
                                                 << "The release's address is not https";
        QTest::newRow("not there") << "missing"
                                   << "The update server answered 404";
    }
    void refusals()
    {
        QFETCH(QString, how);
        QFETCH(QString, error);
        // Bytes that do not compress, so the archive is as large as they are.
        const auto noise = [](qsizetype size) {
            QByteArray bytes(size, Qt::Uninitialized);
            // A xorshift generator with a fixed start, so the bytes are the same on each run. The
            // start must not be 0, because shifting and xoring 0 gives 0 for ever.
            quint64 x = 88172645463325252ull;
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                x ^= x << 13;
                x ^= x >> 7;
                x ^= x << 17;
                bytes[i] = char(x >> 32);
            }
            return bytes;
        };
        // Leaves the "if" open; the cases below finish it with what the program does when asked
        // for its version, and close it.
        const QByteArray answering = "#!/bin/sh\nif [ \"$1\" = --version ]; then ";
        QList<Entry> entries = release("1.1.0");
        if (how == "escape")
            entries << Entry{"orvan-1.1.0/../../evil", Entry::File, "x"};
        else if (how == "empty")
            entries = {{"orvan-1.1.0", Entry::Folder}, {"orvan-1.1.0/README", Entry::File, "x"}};
        else if (how == "full")
            entries << Entry{"orvan-1.1.0/big", Entry::File, QByteArray(4 << 20, 'b')};
        else if (how == "cut/" || how == "stall/" || how == "drip/")
            entries << Entry{"orvan-1.1.0/noise", Entry::File, noise(1 << 20)};
        else if (how == "large")
            entries << Entry{"orvan-1.1.0/noise", Entry::File, noise(5 << 20)};
        else if (how == "fails")
            entries = release("1.1.0", answering + "exit 3; fi\n");
        else if (how == "other version")
            entries = release("1.1.0", answering + "echo 'Orvan 1.0.9'; exit 0; fi\n");
        // Gives each row a file name of its own, refused-1, refused-2 and so on, so no row fetches
        // the archive of another.
        static int published = 0;
        const QString name = QStringLiteral("refused-%1").arg(++published);
        QJsonObject entry;
        if (how == "replayed")
            entry = publish(name, "1.0.1", release("1.0.1"), m_key);
        else if (how == "other target")
            entry = publish(name, "1.1.0", entries, m_key, false, "plan9-mips");
        else
            entry = publish(name, "1.1.0", entries, how == "other key" ? m_other : m_key);
        // The other archive holds 1.1.1 but is signed as 1.1.0, so the version in the comment
        // agrees with the offer and the mismatch with the file is what must be found.
        if (how == "swapped")
            entry["signature"] =
                publish(name + "-other", "1.1.0", release("1.1.1"), m_key)["signature"];
        // Edits the signature's text after signing. The signature over the file still fits, but
        // the one over the trusted comment does not.
        if (how == "comment")
            entry["signature"] =
                entry["signature"].toString().replace("version:1.1.0", "version:9.9.9");
        if (how.endsWith('/'))
            entry["url"] = address(how + name + ".tar.gz");
        if (how == "http")
            entry["url"] = QStringLiteral("http://127.0.0.1:%1/%2.tar.gz").arg(m_port).arg(name);
        if (how == "missing")
            entry["url"] = address("nothing-here.tar.gz");

        // A disk that fills for real: the whole install on a small file system.
        std::optional<SmallDisk> disk;
        QTemporaryDir temporary;
        if (how == "full") {
            // 1 MiB is room for the compressed download, since 4 MiB of one letter shrinks to a
            // few KiB, but not for the unpacked file. So the disk fills in the unpacking and not
            // in the download.
            disk.emplace(1 << 20);
            REQUIRE_SMALL_DISK(*disk);
        }
        const QString root = disk ? disk->path() : temporary.path();
        const QStringList besides =
            how == "installed beside" ? QStringList{"1.2.0"} : QStringList();
        const InstallFolder folder = installed(root, besides);
        Updater updater(config(), folder);
        QElapsedTimer clock;
        clock.start();
        const Installation done = install(updater, offered("1.1.0", entry));

        QVERIFY(!done.result);
        QVERIFY2(!done.result.error().isEmpty() && done.result.error().startsWith(error),
                 qPrintable(done.result.error()));
        // At most 4 + 5 = 9 s, so a stalled or dripping server cannot hold the install up for
        // long.
        QVERIFY(clock.elapsed() < config().downloadDeadlineMs + 5000);
        QCOMPARE(folder.currentVersion(), QString("1.0.0"));
        // Names that begin with a dot are left out of the comparison; what counts is that no
        // further version has appeared.
        QCOMPARE(names(root + "/versions").filter(QRegularExpression("^[^.]")),
                 QStringList{"1.0.0"} + besides);
        QCOMPARE(names(folder.downloads()), QStringList());
        // The pattern drops exactly the name "downloads": the folder may remain, and the line
        // above has shown that it holds nothing.
        QCOMPARE(names(root).filter(QRegularExpression("^(?!downloads$)")),
                 (QStringList{"current", "versions"}));
        QVERIFY(!QFileInfo::exists(root + "/../evil"));
        // A second try works the same way: nothing is left that stops it.
        QVERIFY(!updater.relaunchProgram().size());
    }

    // After an update the new version is started and watched until it says it has started; one
    // that fails first is given up, and the version it replaced comes back and is started.
    void trial_data()
    {
        QTest::addColumn<QByteArray>("program"); // what 1.1.0 does when started
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("current");
        // Reports its start by writing `started` in the install's root: from bin, the three steps
        // up are the version, versions and the root.
        QTest::newRow("starts") << QByteArray(
                                       "echo 1.1.0 > \"$(dirname \"$0\")/../../../started\"\n")
                                << int(Relaunch::Outcome::Started) << "1.1.0";
        QTest::newRow("fails to start")
            << QByteArray("exit 1\n") << int(Relaunch::Outcome::FellBack) << "1.0.0";
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n")
                                 << int(Relaunch::Outcome::FellBack) << "1.0.0";
        // A clean exit without the report is not taken for a failure, so 1.1.0 stays current.
        QTest::newRow("hands over to one started meanwhile")
            << QByteArray("exit 0\n") << int(Relaunch::Outcome::StillStarting) << "1.1.0";
    }
    void trial()
    {
        QFETCH(QByteArray, program);
        QFETCH(int, outcome);
        QFETCH(QString, current);
        static int published = 0;
        const QString name = QStringLiteral("trial-%1").arg(++published);
        // The script has to answer --version properly first, or the install itself would refuse
        // it. The row's program runs when it is started without that argument.
        const QJsonObject entry = publish(
            name, "1.1.0",
            release("1.1.0", "#!/bin/sh\nif [ \"$1\" = --version ]; then echo 'Orvan 1.1.0'; "
                             "exit 0; fi\n" +
                                 program),
            m_key);
        QTemporaryDir root;
        const InstallFolder folder = installed(root.path());
        Updater updater(config(), folder);
        const Installation done = install(updater, offered("1.1.0", entry));
        QVERIFY2(done.result, qPrintable(done.result.error()));
        QCOMPARE(folder.currentVersion(), QString("1.1.0"));

        // Compared as int, because the column carries the outcome as one.
        QCOMPARE(int(Relaunch::startAndWatch(folder, {"--after-update"}, 20000)), outcome);
        QCOMPARE(folder.currentVersion(), current);
        if (current == "1.0.0") {
            // Back where it was, and started again with the same arguments.
            QCOMPARE(names(root.filePath("versions")), QStringList{"1.0.0"});
            QCOMPARE(folder.previousVersion(), QString());
            // 1.0.0 is the script of programSaying(), which writes into its own version folder and
            // not into the root as the row "starts" does.
            QFile started(folder.versionFolder("1.0.0") + "/started");
            QTRY_VERIFY(started.exists() && started.size() > 0);
            QVERIFY(started.open(QIODevice::ReadOnly));
            QCOMPARE(started.readAll().trimmed(), QByteArray("1.0.0 --after-update"));
        } else {
            QCOMPARE(names(root.filePath("versions")), (QStringList{"1.0.0", "1.1.0"}));
            // The old version is still on record as the one to go back to, since settle() has not
            // been called for the new one.
            QCOMPARE(folder.previousVersion(), QString("1.0.0"));
        }
    }

    // The banner over the real updater: offered after the wait, the percentage while it
    // downloads, the error and the button back after a failure, dismissed for the run.
    void banner()
    {
        QJsonObject entry = publish("banner", "1.2.0", release("1.2.0"), m_key);
        writeManifest("banner.json", manifest("1.2.0", entry));
        QJsonObject broken = entry;
        // This signature belongs to another archive also signed as 1.2.0. The download therefore
        // runs to its end, and the error comes from verification.
        broken["signature"] =
            publish("banner-other", "1.2.0", release("1.2.1"), m_key)["signature"];
        writeManifest("banner-broken.json", manifest("1.2.0", broken));

        {
            QTemporaryDir root;
            const InstallFolder folder = installed(root.path());
            Updater updater(config("banner-broken.json"), folder);
            UpdateBanner banner(&updater);
            QStringList percents;
            connect(&banner, &UpdateBanner::changed, &banner, [&] {
                // `changed` also fires for other properties, so empty texts and repeats are
                // skipped. On an empty list value(-1) gives an empty string, so the first
                // percentage is taken.
                if (!banner.percentText().isEmpty() &&
                    percents.value(percents.size() - 1) != banner.percentText())
                    percents << banner.percentText();
            });
            banner.workspaceShown();
            banner.workspaceShown(); // once per run, however often the workspace shows
            // Half the delay has passed, so an offer now would mean that the check had not waited.
            // The second block uses checkNow(), which does without the wait.
            QTest::qWait(UpdateBanner::CheckDelayMs / 2);
            QVERIFY(!banner.offered());
            QTRY_VERIFY_WITH_TIMEOUT(banner.offered(), 10000);
            QCOMPARE(banner.version(), QString("1.2.0"));
            QCOMPARE(banner.installing(), false);

            banner.install();
            // Read before the event loop runs again, so the banner has to change its state within
            // install() itself.
            QVERIFY(banner.installing());
            QCOMPARE(banner.error(), QString());
            QTRY_VERIFY_WITH_TIMEOUT(!banner.installing(), 20000);
            QCOMPARE(banner.error(), QString("The update's signature does not match"));
            QCOMPARE(percents.last(), QString("100%"));
            QCOMPARE(banner.percentText(), QString()); // only while installing
            // The offer outlives the failure, so the user can press the button again.
            QVERIFY(banner.offered());
            QCOMPARE(folder.currentVersion(), QString("1.0.0"));

            banner.dismiss();
            QVERIFY(!banner.offered());
        }
        {
            QTemporaryDir root;
            const InstallFolder folder = installed(root.path());
            Updater updater(config("banner.json"), folder);
            // Set up before the install, so that the request is not missed. Nothing here answers
            // it, so the banner can be examined in the state between the request and the restart.
            QSignalSpy restarting(&updater, &Updater::restartRequested);
            UpdateBanner banner(&updater);
            banner.checkNow();
            QTRY_VERIFY(banner.offered());
            banner.install();
            QTRY_COMPARE_WITH_TIMEOUT(restarting.size(), 1, 20000);
            QCOMPARE(folder.currentVersion(), QString("1.2.0"));
            QVERIFY(banner.installing()); // until the app restarts
            banner.dismiss();             // not while installing
            QVERIFY(banner.offered());
        }
    }

    // An install the package manager updates is told of the release, with its page to open;
    // nothing is installed.
    void bannerOfAPackageInstall()
    {
        // There is no "platforms" at all: an install that cannot install the update needs just the
        // version and a page.
        writeManifest("package.json",
                      QJsonDocument(QJsonObject{{"version", "1.3.0"},
                                                {"page", "https://orvan.example/1.3.0"}})
                          .toJson());
        Updater updater(config("package.json"), std::nullopt);
        UpdateBanner banner(&updater);
        UrlCatcher browser;
        // The handler holds for the whole process and points to a local object. It is removed
        // before the comparison below, which could leave the function early.
        QDesktopServices::setUrlHandler("https", &browser, "open");
        banner.checkNow();
        QTRY_VERIFY_WITH_TIMEOUT(banner.offered(), 10000);
        QCOMPARE(banner.version(), QString("1.3.0"));
        QVERIFY(!banner.installable());
        // Has no effect without an install folder, and must not leave the banner showing a
        // download that is not running.
        banner.install();
        QVERIFY(!banner.installing());
        banner.openPage();
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(browser.opened, (QList<QUrl>{QUrl("https://orvan.example/1.3.0")}));
        banner.dismiss();
        QVERIFY(!banner.offered());
    }

    // A banner without an updater has to take each of these calls and stay hidden.
    void bannerWithoutUpdater()
    {
        UpdateBanner banner(nullptr);
        banner.workspaceShown();
        banner.checkNow();
        banner.install();
        QVERIFY(!banner.offered());
        QVERIFY(!banner.installing());
    }

    void percentages_data()
    {
        QTest::addColumn<qint64>("downloaded");
        QTest::addColumn<qint64>("total"); // -1: unknown
        QTest::addColumn<int>("percent");  // -1: none
        QTest::newRow("first third") << qint64(333) << qint64(1000) << 33;
        // 66.6 becomes 67 and 33.3 above becomes 33, so the percentage is rounded and not cut off.
        QTest::newRow("two thirds") << qint64(666) << qint64(1000) << 67;
        QTest::newRow("all") << qint64(1000) << qint64(1000) << 100;
        QTest::newRow("size unknown") << qint64(500) << qint64(-1) << -1;
        // A total of 0 gives no percentage, just like an unknown one, since there is nothing to
        // divide by.
        QTest::newRow("size zero") << qint64(0) << qint64(0) << -1;
    }
    void percentages()
    {
        QFETCH(qint64, downloaded);
        QFETCH(qint64, total);
        QFETCH(int, percent);
        // The table writes an unknown total as -1; it is passed on as no value.
        const auto got = UpdateBanner::percentOf(
            downloaded, total < 0 ? std::nullopt : std::optional<qint64>(total));
        QCOMPARE(got.value_or(-1), percent);
    }

    // The install folder is found from the running program's folder, and only there.
    void installFolders_data()
    {
        QTest::addColumn<QString>("programFolder");
        QTest::addColumn<bool>("found");
        QTest::newRow("a version's bin") << "versions/1.0.0/bin" << true;
        QTest::newRow("a system install") << "usr/bin" << false;
        QTest::newRow("a build tree") << "build/bin" << false;
        // The depth and the names "1.0.0" and "bin" are right, so what rules it out is that the
        // folder above is not called "versions".
        QTest::newRow("bin of a folder beside versions") << "other/1.0.0/bin" << false;
    }
    void installFolders()
    {
        QFETCH(QString, programFolder);
        QFETCH(bool, found);
        QTemporaryDir root;
        // Makes a real install in the root for the negative rows too, so those are refused for
        // where the program lies and not for want of an install.
        installed(root.path());
        QDir().mkpath(root.filePath(programFolder));
        const auto folder = InstallFolder::containing(root.filePath(programFolder));
        QCOMPARE(folder.has_value(), found);
        // The root is three steps above the program's folder: versions/1.0.0/bin leads back to the
        // folder that holds versions.
        if (found)
            QCOMPARE(folder->root(), root.path());
    }
};

// Runs on QCoreApplication, so the banner's logic is tested without a display.
QTEST_GUILESS_MAIN(TestUpdater)
#include "tst_updater.moc"
