// Versions, targets, addresses and the release manifest, as the updater reads them.

#include "host/update/UpdateRules.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateRules;

// Checks how the updater ranks versions, reads a release manifest, matches a signed comment to a
// release and recognises a package install. Qt Test runs each private slot as a test, but a slot
// ending in "_data" instead fills the table for the slot of the same name, whose body then runs
// once per row. Columns are fetched by name and type, so a change to a column has to be made in
// both slots. Richer results are flattened into one string before comparing, so a failing row
// prints what was really decided. The slots share no members, and the package test builds its
// files in a temporary folder.
class TestUpdateRules : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Each row puts a strictly lower version first. The pre-release rows follow the precedence
    // chain of semantic versioning, one rule per row, so a failing row name points at the broken
    // rule.
    void versionOrder_data()
    {
        QTest::addColumn<QString>("lower");
        QTest::addColumn<QString>("higher");
        QTest::newRow("patch") << "1.0.0"
                               << "1.0.1";
        // Compared as text, "1.10.0" would come before "1.9.0" because '1' sorts before '9';
        // compared as numbers, 10 is above 9.
        QTest::newRow("numbers, not text") << "1.9.0"
                                           << "1.10.0";
        QTest::newRow("major over minor") << "1.99.99"
                                          << "2.0.0";
        QTest::newRow("pre-release before its release") << "1.0.0-rc.1"
                                                        << "1.0.0";
        // A pre-release ranks below its own release, yet still above the previous one: the patch
        // number 1 beats 0 before the "alpha" part is looked at.
        QTest::newRow("pre-release after the one before") << "1.0.0"
                                                          << "1.0.1-alpha";
        // The shared part "alpha" ties, so the version with a further part wins.
        QTest::newRow("shorter pre-release first") << "1.0.0-alpha"
                                                   << "1.0.0-alpha.1";
        QTest::newRow("numbers before words") << "1.0.0-alpha.1"
                                              << "1.0.0-alpha.beta";
        QTest::newRow("words in ASCII order") << "1.0.0-alpha.beta"
                                              << "1.0.0-beta";
        // The same trap as with 1.9.0 and 1.10.0, now inside the pre-release: 2 must rank below
        // 11, although "11" sorts first as text.
        QTest::newRow("pre-release numbers as numbers") << "1.0.0-beta.2"
                                                        << "1.0.0-beta.11";
        QTest::newRow("rc after beta") << "1.0.0-beta.11"
                                       << "1.0.0-rc.1";
        QTest::newRow("a leading v") << "v1.0.0"
                                     << "1.0.1";
    }
    void versionOrder()
    {
        QFETCH(QString, lower);
        QFETCH(QString, higher);
        const auto a = Version::parse(lower);
        const auto b = Version::parse(higher);
        // QVERIFY leaves the function when it fails, so the dereferences below are reached only
        // when both texts were parsed.
        QVERIFY(a && b);
        // Only the sign is tested, so compare() may return any negative or positive number. Asking
        // in both directions catches a comparison that is right one way round but not the other,
        // and a version must equal itself with exactly 0.
        QVERIFY(compare(*a, *b) < 0);
        QVERIFY(compare(*b, *a) > 0);
        QCOMPARE(compare(*a, *a), 0);
    }

    // What a parsed version keeps as its text: trimmed, without the leading v and without the
    // build part, but with the pre-release. The rows from "two parts" on must be refused outright,
    // not repaired.
    void versionReading_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("read"); // empty: no version
        QTest::newRow("release") << "1.2.3"
                                 << "1.2.3";
        QTest::newRow("leading v and spaces") << " v1.2.3 "
                                              << "1.2.3";
        QTest::newRow("build part left out") << "1.2.3+20261216.abc"
                                             << "1.2.3";
        QTest::newRow("pre-release and build") << "1.2.3-rc.1+b7"
                                               << "1.2.3-rc.1";
        QTest::newRow("two parts") << "1.2"
                                   << "";
        // Semantic versioning forbids leading zeros in numeric parts. Refusing them also means
        // that 01.2.3 and 1.2.3 can't both stand for one version.
        QTest::newRow("leading zero") << "01.2.3"
                                      << "";
        QTest::newRow("leading zero in a pre-release number") << "1.2.3-rc.01"
                                                              << "";
        QTest::newRow("empty pre-release part") << "1.2.3-rc..1"
                                                << "";
        // A valid version at the start isn't enough: the whole text has to match, so the path
        // after "1.2.3" makes the parse fail.
        QTest::newRow("a path") << "1.2.3/../../x"
                                << "";
        // Twenty nines exceed the largest unsigned 64-bit number, about 1.8 * 10^19. The parse
        // must fail here and not wrap round to some smaller version.
        QTest::newRow("too large") << "99999999999999999999.0.0"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
    }
    void versionReading()
    {
        QFETCH(QString, text);
        QFETCH(QString, read);
        const auto v = Version::parse(text);
        // A refused text has no version to take the text from, so it is turned into the empty
        // string that marks refusal in the "read" column.
        QCOMPARE(v ? v->text : QString(), read);
    }

    void buildMetadataDoesNotCount()
    {
        // The two differ only after the plus sign and must compare as 0, not merely as close. The
        // manifest row "the same, only built again" relies on this to offer no update. Both
        // literals are valid, so they are dereferenced unchecked.
        QCOMPARE(compare(*Version::parse("1.0.0+a"), *Version::parse("1.0.0+b")), 0);
    }

    // The target is the kernel and the processor joined by a hyphen. "arm64" becomes "aarch64"
    // while "x86_64" stays as it is, and the result has the form of the keys under "platforms" in
    // the manifest.
    void targets_data()
    {
        QTest::addColumn<QString>("kernel");
        QTest::addColumn<QString>("cpu");
        QTest::addColumn<QString>("target");
        QTest::newRow("Apple silicon") << "darwin"
                                       << "arm64"
                                       << "darwin-aarch64";
        QTest::newRow("Linux on a PC") << "linux"
                                       << "x86_64"
                                       << "linux-x86_64";
        QTest::newRow("Linux on ARM") << "linux"
                                      << "arm64"
                                      << "linux-aarch64";
    }
    void targets()
    {
        QFETCH(QString, kernel);
        QFETCH(QString, cpu);
        QFETCH(QString, target);
        QCOMPARE(targetOf(kernel, cpu), target);
    }

    // An address needs both the https scheme and a host. A loopback host or an explicit port
    // doesn't rule it out.
    void addresses_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("allowed");
        QTest::newRow("https") << "https://orvan.dev/releases/update.json" << true;
        QTest::newRow("loopback https with a port") << "https://127.0.0.1:8443/update.json" << true;
        QTest::newRow("http") << "http://orvan.dev/releases/update.json" << false;
        QTest::newRow("file") << "file:///tmp/update.json" << false;
        // With three slashes the host is empty and the rest is the path, so the right scheme alone
        // doesn't let it through.
        QTest::newRow("no host") << "https:///update.json" << false;
        QTest::newRow("nothing") << "" << false;
    }
    void addresses()
    {
        QFETCH(QString, url);
        QFETCH(bool, allowed);
        QCOMPARE(isAllowedAddress(QUrl(url)), allowed);
    }

    // Every row is read for linux-x86_64 with 1.0.0 running, so "newer" and "older" are relative
    // to that.
    void manifests_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("outcome"); // "none", "update <version>" or "fails: <text>"
        // An empty signature leaves the key out altogether, so the "no signature" row tests a
        // missing field and not a blank one.
        const auto entry = [](const QString& url, const QString& signature) {
            QJsonObject e{{"url", url}};
            if (!signature.isEmpty())
                e["signature"] = signature;
            return e;
        };
        // The version is a QJsonValue so that a row can pass a string, a number or null. Null
        // drops the key, which is how "no version" gets its manifest. One platform is listed, so
        // naming another one leaves nothing for this machine.
        const auto manifest = [](const QJsonValue& version, const QString& target,
                                 const QJsonObject& e) {
            QJsonObject m{{"notes", "Faster"}, {"pub_date", "2026-12-16T10:00:00Z"}};
            if (!version.isNull())
                m["version"] = version;
            m["platforms"] = QJsonObject{{target, e}};
            return QJsonDocument(m).toJson();
        };
        const QJsonObject good = entry("https://r.example/orvan-1.1.0.tar.gz", "sig");
        const QString here = "linux-x86_64";
        QTest::newRow("newer") << manifest("1.1.0", here, good) << "update 1.1.0";
        // Pre-releases are offered like other versions: 1.1.0-beta.1 ranks below 1.1.0 but above
        // the running 1.0.0.
        QTest::newRow("newer pre-release")
            << manifest("1.1.0-beta.1", here, good) << "update 1.1.0-beta.1";
        QTest::newRow("the same version") << manifest("1.0.0", here, good) << "none";
        QTest::newRow("older") << manifest("0.9.9", here, good) << "none";
        QTest::newRow("the same, only built again") << manifest("1.0.0+2", here, good) << "none";
        QTest::newRow("not JSON") << QByteArray("<html>Moved</html>")
                                  << "fails: The release manifest is not a JSON object";
        QTest::newRow("a list") << QByteArray("[]")
                                << "fails: The release manifest is not a JSON object";
        QTest::newRow("no version") << manifest(QJsonValue(), here, good)
                                    << "fails: The release manifest has no valid version";
        // The JSON number 1.1 is refused as a version and isn't converted to text first.
        QTest::newRow("version as a number")
            << manifest(1.1, here, good) << "fails: The release manifest has no valid version";
        // A newer release without an archive for this platform is an error, not "none", so the two
        // cases stay distinguishable to the caller.
        QTest::newRow("another platform only") << manifest("1.1.0", "darwin-aarch64", good)
                                               << "fails: The release has nothing for linux-x86_64";
        QTest::newRow("http archive") << manifest("1.1.0", here, entry("http://r.example/a", "s"))
                                      << "fails: The release's address is not https";
        QTest::newRow("no signature") << manifest("1.1.0", here, entry("https://r.example/a", ""))
                                      << "fails: The release has no signature";
    }
    void manifests()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, outcome);
        const auto read = readManifest(json, "linux-x86_64", "1.0.0");
        QString got;
        // The result has two layers: it failed, or it succeeded with or without an update. The
        // failure must be tested first, because value() may be used only on success.
        if (!read)
            got = "fails: " + read.error();
        else if (!read.value())
            got = "none";
        else
            got = "update " + read.value()->version;
        QCOMPARE(got, outcome);
    }

    // What this install adds to the reading: versions installed beside the running one, and an
    // install the package manager updates, which is only told of a release and its page.
    void readingOnThisInstall_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("highest");
        QTest::addColumn<bool>("packaged");
        QTest::addColumn<QString>("page"); // the manifest's; empty: none
        QTest::addColumn<QString>("outcome");
        const QString site = "https://orvan.example/";
        QTest::newRow("newer than all installed") << "1.3.0"
                                                  << "1.2.0" << false << ""
                                                  << "update 1.3.0 archive";
        // 1.1.0 is above the running 1.0.0 but below the installed 1.2.0, so it is not offered.
        // Comparing with the running version alone would give an update here.
        QTest::newRow("newer than this run, not than an installed one") << "1.1.0"
                                                                        << "1.2.0" << false << ""
                                                                        << "none";
        QTest::newRow("the installed one") << "1.2.0"
                                           << "1.2.0" << false << ""
                                           << "none";
        QTest::newRow("package install, the release's page")
            << "1.1.0"
            << "" << true << "https://orvan.example/1.1.0"
            << "update 1.1.0 page https://orvan.example/1.1.0";
        QTest::newRow("package install, no page named") << "1.1.0"
                                                        << "" << true << ""
                                                        << "update 1.1.0 page " + site;
        // A page that isn't https is replaced by the default page and the update is still
        // reported, whereas an http archive address makes the whole reading fail.
        QTest::newRow("package install, a page over http") << "1.1.0"
                                                           << "" << true << "http://evil.example/"
                                                           << "update 1.1.0 page " + site;
        QTest::newRow("package install, same version") << "1.0.0"
                                                       << "" << true << ""
                                                       << "none";
    }
    void readingOnThisInstall()
    {
        QFETCH(QString, offered);
        QFETCH(QString, highest);
        QFETCH(bool, packaged);
        QFETCH(QString, page);
        QFETCH(QString, outcome);
        // Only an archive for another platform: a package install needs none.
        QJsonObject m{{"version", offered},
                      {"platforms", QJsonObject{{packaged ? "plan9-mips" : "linux-x86_64",
                                                 QJsonObject{{"url", "https://r.example/o.tar.gz"},
                                                             {"signature", "sig"}}}}}};
        // The key is left out when the row names no page, so the fallback to the default page is
        // tested against a missing field.
        if (!page.isEmpty())
            m["page"] = page;
        Reading reading;
        reading.target = "linux-x86_64";
        reading.currentVersion = "1.0.0";
        reading.highestInstalled = highest;
        reading.packaged = packaged;
        // Has to stay the same address as "site" in the data slot, since the fallback rows expect
        // it in their outcome.
        reading.defaultPage = QUrl("https://orvan.example/");
        const auto read = readManifest(QJsonDocument(m).toJson(), reading);
        QVERIFY2(read, qPrintable(read.error()));
        QString got = "none";
        // The reference points into "read", which outlives the block. An empty optional skips it
        // and leaves "none".
        if (const auto& u = read.value()) {
            got = "update " + u->version;
            // An installable update is one with an archive to fetch; otherwise the page is what
            // the user gets, so it is spelled out and compared too.
            got += u->installable ? " archive" : " page " + u->page.toString();
        }
        QCOMPARE(got, outcome);
    }

    // The signed trusted comment names the release the archive is: its version, its platform and
    // the archive's name. Anything else is an archive of another release.
    void trustedComments_data()
    {
        QTest::addColumn<QString>("comment");
        QTest::addColumn<QString>("error"); // empty: it is this release
        // Fields are "name:value" pairs separated by tabs, hence the tab at the end of this shared
        // start.
        const QString t = "timestamp:1760000000\t";
        QTest::newRow("as the packager signs")
            << t + "file:orvan-1.1.0-linux-x86_64.tar.gz\tversion:1.1.0\ttarget:linux-x86_64"
            << "";
        // A field without a colon is accepted and has no effect on the result.
        QTest::newRow("with minisign's own flag")
            << t + "file:orvan-1.1.0-linux-x86_64.tar.gz\tversion:1.1.0\ttarget:linux-x86_64"
                   "\thashed"
            << "";
        // Both the version and the file name are wrong here, and the version is what gets
        // reported, so it is checked before the name. The next row shows the same for the target.
        QTest::newRow("an older release")
            << t + "file:orvan-1.0.1-linux-x86_64.tar.gz\tversion:1.0.1\ttarget:linux-x86_64"
            << "The update is signed as version 1.0.1, not 1.1.0";
        QTest::newRow("another platform")
            << t + "file:orvan-1.1.0-linux-aarch64.tar.gz\tversion:1.1.0\ttarget:linux-aarch64"
            << "The update is signed for linux-aarch64, not linux-x86_64";
        // Version and target both match, so only the file name can give it away. The expected name
        // is built from those two: 1.1.0 and linux-x86_64 give the second name in the message.
        QTest::newRow("another archive's name")
            << t + "file:orvan-1.1.0-darwin-aarch64.tar.gz\tversion:1.1.0\ttarget:linux-x86_64"
            << "The update is signed as orvan-1.1.0-darwin-aarch64.tar.gz, not "
               "orvan-1.1.0-linux-x86_64.tar.gz";
        QTest::newRow("minisign's default comment")
            << t + "file:orvan-1.1.0-linux-x86_64.tar.gz\thashed"
            << "The update is signed as version (none), not 1.1.0";
        // The first version field is the right one, and the comment is refused all the same.
        // Otherwise the verdict would depend on which of the two fields the reader happened to
        // take.
        QTest::newRow("a field twice")
            << t + "file:orvan-1.1.0-linux-x86_64.tar.gz\tversion:1.1.0\ttarget:linux-x86_64"
                   "\tversion:1.0.1"
            << "The update's signature names its version twice";
        QTest::newRow("nothing") << ""
                                 << "The update is signed as version (none), not 1.1.0";
    }
    void trustedComments()
    {
        QFETCH(QString, comment);
        QFETCH(QString, error);
        const auto checked = checkTrustedComment(comment, "1.1.0", "linux-x86_64");
        QCOMPARE(checked ? QString() : checked.error(), error);
    }

    // dpkg's list of the package's files tells a package install from any other.
    void packageInstalls_data()
    {
        QTest::addColumn<QString>("listed");  // the line naming the program; empty: no list
        QTest::addColumn<QString>("program"); // relative to the test's folder
        QTest::addColumn<bool>("packaged");
        QTest::newRow("listed") << "usr/bin/orvan"
                                << "usr/bin/orvan" << true;
        // The list says bin/ while the program runs from usr/bin/. The test makes bin a link to
        // usr/bin, so both paths lead to one file and must count as the same, which a plain
        // comparison of the texts would miss.
        QTest::newRow("listed through a linked folder") << "bin/orvan"
                                                        << "usr/bin/orvan" << true;
        // This program exists on disk and has the same file name as the listed one, so a match by
        // name alone would wrongly pass.
        QTest::newRow("another program") << "usr/bin/orvan"
                                         << "build/bin/orvan" << false;
        QTest::newRow("no package installed") << ""
                                              << "usr/bin/orvan" << false;
    }
    void packageInstalls()
    {
        QFETCH(QString, listed);
        QFETCH(QString, program);
        QFETCH(bool, packaged);
        QTemporaryDir dir;
        // Both programs are created for every row, so a negative answer comes from the list and
        // not from a missing file. Opening for writing creates the file but not its folders, hence
        // mkpath() first.
        for (const QString& p :
             {QStringLiteral("usr/bin/orvan"), QStringLiteral("build/bin/orvan")}) {
            QVERIFY(QDir().mkpath(QFileInfo(dir.filePath(p)).path()));
            QFile f(dir.filePath(p));
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The first argument is what the link points to, the second is the link itself.
        QVERIFY(QFile::link(dir.filePath("usr/bin"), dir.filePath("bin")));
        QVERIFY(QDir().mkpath(dir.filePath("info")));
        // Without a listed path no list file is written, and the info folder stays there but
        // empty, as when the package isn't installed.
        if (!listed.isEmpty()) {
            QFile list(dir.filePath("info/orvan.list"));
            QVERIFY(list.open(QIODevice::WriteOnly));
            // One path per line, folders included, as dpkg writes it. The file is closed at the
            // end of this block, which flushes it; installedByPackage() must not read it earlier.
            list.write(
                ("/.\n" + dir.filePath("usr") + "\n" + dir.filePath(listed) + "\n").toUtf8());
        }
        QCOMPARE(installedByPackage(dir.filePath(program), dir.filePath("info")), packaged);
    }

    void manifestFieldsPassedOn()
    {
        const QJsonObject entry{{"url", "https://r.example/o.tar.gz"},
                                {"signature", "untrusted comment: x"}};
        // The leading v is there on purpose: the update must carry the parsed text 1.1.0, not the
        // manifest's own spelling.
        const QJsonObject m{{"version", "v1.1.0"},
                            {"notes", "Faster start"},
                            {"pub_date", "2026-12-16T10:00:00Z"},
                            {"platforms", QJsonObject{{"linux-x86_64", entry}}}};
        const auto read = readManifest(QJsonDocument(m).toJson(), "linux-x86_64", "1.0.0");
        QVERIFY(read && read.value());
        // A reference into "read", so "read" has to live as long as "u" is used.
        const AvailableUpdate& u = *read.value();
        QCOMPARE(u.version, QString("1.1.0"));
        QCOMPARE(u.currentVersion, QString("1.0.0"));
        QCOMPARE(u.body, QString("Faster start"));
        QCOMPARE(u.date, QString("2026-12-16T10:00:00Z"));
        QCOMPARE(u.url, QUrl("https://r.example/o.tar.gz"));
        QCOMPARE(u.signature, QString("untrusted comment: x"));
        // The manifest is kept alongside the fields taken from it, so its other keys remain
        // readable from the update.
        QCOMPARE(u.manifest.value("notes").toString(), QString("Faster start"));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed. The moc output is included
// below because the Q_OBJECT class is defined in a source file and not in a header.
QTEST_GUILESS_MAIN(TestUpdateRules)
#include "tst_updaterules.moc"
