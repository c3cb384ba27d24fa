// Signatures made by the real minisign tool, checked by the updater: both forms, every way a
// release can be tampered with, and the forms keys and signatures arrive in.

#include "UpdateFixtures.h"
#include "host/update/Minisign.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

using namespace UpdateFixtures;

// Signs throwaway files with the minisign tool and checks what the updater's parser and verifier
// make of them. initTestCase() makes two key pairs in a temporary folder that the tests share:
// m_key is the one the updater trusts, m_other a stranger's. verification() signs first and
// tampers afterwards, in the file on disk or in the parsed signature, so a tampered row starts
// from a signature that was good when made. keyForms() repeats an honest check over the accepted
// spellings, while malformed() parses literal text and needs no files.
class TestMinisign : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    Key m_key;
    Key m_other;

    // Writing the same name again replaces the content, which verification() uses to change a file
    // after it was signed. It ends the run with qFatal because QVERIFY returns without a value and
    // cannot stand in a function that returns one.
    QString writeFile(const QString& name, const QByteArray& content)
    {
        const QString path = m_dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        if (QStandardPaths::findExecutable("minisign").isEmpty())
            QFAIL("minisign is not installed (scripts/setup installs it)");
        m_key = Key::make(m_dir.path(), "release");
        m_other = Key::make(m_dir.path(), "other");
        // Key::make() returns its paths even when the tool failed. setting() reads the public key
        // file, so an empty setting is how a missing key shows.
        QVERIFY(!m_key.setting().isEmpty() && !m_other.setting().isEmpty());
    }

    void verification_data()
    {
        QTest::addColumn<bool>("legacy");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("tamper");
        QTest::addColumn<QString>("outcome"); // the trusted comment, or the failure's text
        // 300003 bytes, with three distinct ones at the end for the "file" tampering to replace.
        const QByteArray release = QByteArray(300000, 'x') + "end";
        QTest::newRow("prehashed") << false << release << ""
                                   << "orvan release";
        QTest::newRow("legacy") << true << release << ""
                                << "orvan release";
        QTest::newRow("empty file, prehashed") << false << QByteArray() << ""
                                               << "orvan release";
        QTest::newRow("empty file, legacy") << true << QByteArray() << ""
                                            << "orvan release";
        QTest::newRow("file changed after signing") << false << release << "file"
                                                    << "The update's signature does not match";
        QTest::newRow("file changed, legacy") << true << release << "file"
                                              << "The update's signature does not match";
        QTest::newRow("file cut short") << false << release << "truncate"
                                        << "The update's signature does not match";
        QTest::newRow("signed with another key") << false << release << "other key"
                                                 << "The update is signed with another key";
        // The signature is m_other's but is given m_key's id, so the comparison of ids passes and
        // the signature itself has to fail. The row before it stops at the id.
        QTest::newRow("another key's signature under this key's id")
            << false << release << "other key, our id"
            << "The update's signature does not match";
        QTest::newRow("trusted comment changed")
            << false << release << "comment"
            << "The update's trusted comment does not match its signature";
    }
    void verification()
    {
        QFETCH(bool, legacy);
        QFETCH(QByteArray, content);
        QFETCH(QString, tamper);
        QFETCH(QString, outcome);
        // The row's name is also the file's name, which keeps the rows apart; a row name must
        // therefore not contain a slash.
        const QString file = writeFile(QTest::currentDataTag(), content);
        // Covers both rows that begin with "other key". The key checked against below stays
        // m_key's in either case.
        const Key& signer = tamper.startsWith("other key") ? m_other : m_key;
        auto signature = Minisign::Signature::parse(signer.sign(file, legacy));
        auto key = Minisign::PublicKey::parse(m_key.setting());
        QVERIFY2(signature, qPrintable(signature.error()));
        QVERIFY2(key, qPrintable(key.error()));
        QCOMPARE(signature->prehashed, !legacy);

        // A copy, so that its key id or comment can be altered after parsing, as if it had arrived
        // that way.
        Minisign::Signature s = signature.value();
        // The length stays 300003 and just the last three bytes differ, so a verifier that stopped
        // reading early would miss it. "truncate" keeps the first 150001 bytes.
        if (tamper == "file")
            writeFile(QTest::currentDataTag(), content.left(content.size() - 3) + "END");
        else if (tamper == "truncate")
            writeFile(QTest::currentDataTag(), content.left(content.size() / 2));
        else if (tamper == "other key, our id")
            s.keyId = key->keyId;
        else if (tamper == "comment")
            s.trustedComment = "orvan release 9.9.9";

        const auto verified = Minisign::verifyFile(file, s, key.value());
        // One column serves both outcomes: the trusted comment on success, the error's text on
        // failure.
        QCOMPARE(verified ? verified.value() : verified.error(), outcome);
    }

    // The setting holds the key file base64-encoded; the key file or its key line read the same.
    void keyForms_data()
    {
        QTest::addColumn<QString>("form");
        QTest::newRow("setting") << "setting";
        QTest::newRow("key file") << "file";
        QTest::newRow("key line") << "line";
    }
    void keyForms()
    {
        QFETCH(QString, form);
        QFile f(m_key.publicFile);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(f.readAll());
        const QString given = form == "setting" ? m_key.setting()
                              : form == "file"  ? text
                                                : text.split('\n').at(1);
        const auto key = Minisign::PublicKey::parse(given);
        QVERIFY2(key, qPrintable(key.error()));
        const QString file = writeFile("keyforms", "release");
        const QString signature = m_key.sign(file);
        // The manifest may carry the signature as text or base64-encoded, as some tools write it.
        for (const QString& s : {signature, QString::fromLatin1(signature.toUtf8().toBase64())}) {
            const auto parsed = Minisign::Signature::parse(s);
            QVERIFY2(parsed, qPrintable(parsed.error()));
            QVERIFY(Minisign::verifyFile(file, parsed.value(), key.value()));
        }
    }

    void malformed_data()
    {
        QTest::addColumn<QString>("signature");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("error");
        QTest::newRow("signature: nothing") << ""
                                            << ""
                                            << "The update's signature is not a minisign signature";
        // The first two of a signature's four lines; the trusted comment and the signature over it
        // are absent.
        QTest::newRow("signature: two lines")
            << "untrusted comment: x\nRWQza1uBuf/TLs5LNQflMBqQo9u2VCTD26h2gaQIsHTGH/Z5tO8qzqkA\n"
            << ""
            << "The update's signature is not a minisign signature";
        // The four lines are there, but the base64 on the second is far too short to hold a
        // signature.
        QTest::newRow("signature: short")
            << "untrusted comment: x\nRUQ=\ntrusted comment: t\nAAAA\n"
            << ""
            << "The update's signature is not a minisign signature";
        QTest::newRow("key: not base64") << ""
                                         << "not a key!"
                                         << "The update key is not a minisign public key";
        // A signature's line holds 2 + 8 + 64 = 74 bytes and a key's 2 + 8 + 32 = 42, so this is
        // sound base64 of the wrong length.
        QTest::newRow("key: a signature's line")
            << "" << QString::fromLatin1(QByteArray(74, 'a').toBase64())
            << "The update key is not a minisign public key";
    }
    void malformed()
    {
        QFETCH(QString, signature);
        QFETCH(QString, key);
        QFETCH(QString, error);
        // A row with an empty key is about the signature, so this table cannot express an empty
        // key as a case of its own.
        if (!key.isEmpty())
            QCOMPARE(Minisign::PublicKey::parse(key).error(), error);
        else
            QCOMPARE(Minisign::Signature::parse(signature).error(), error);
    }
};

QTEST_GUILESS_MAIN(TestMinisign)
#include "tst_minisign.moc"
