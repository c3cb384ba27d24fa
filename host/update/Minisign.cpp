/*
 * Turns the text of minisign keys and signatures into fixed-size byte fields, then checks a
 * downloaded file against them with libsodium. Both parsers share two helpers: one finds the file
 * text, plain or wrapped in base64, and the other decodes a line only at an exact length. The file
 * check compares key ids, then checks the signature over the file's digest or its content, then
 * the second signature, which covers the trusted comment. The comment is handed back only after
 * both signatures hold.
 */
#include "host/update/Minisign.h"

#include <QFile>
#include <sodium.h>

namespace Minisign {

namespace {

// The text itself when it reads as a minisign file, else the text it base64-decodes to.
QString asFileText(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.startsWith(QLatin1String("untrusted comment:")))
        return trimmed;
    // A bare key line is valid base64 too, but it does not decode to text with the comment prefix,
    // so it falls through and is returned as it stands.
    const auto decoded =
        QByteArray::fromBase64Encoding(trimmed.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (decoded && decoded.decoded.startsWith("untrusted comment:"))
        return QString::fromUtf8(*decoded).trimmed();
    return trimmed;
}

// Decodes strictly: a character outside the base64 alphabet or a length other than `size` gives
// nothing, so the parsers can cut at fixed offsets without bounds checks. Trimming also drops the
// carriage return that a CRLF file leaves after a split on newlines.
std::optional<QByteArray> base64(const QString& line, qsizetype size)
{
    const auto decoded = QByteArray::fromBase64Encoding(line.trimmed().toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != size)
        return std::nullopt;
    return *decoded;
}

bool sodiumReady()
{
    // sodium_init gives 0 the first time, 1 when already done and -1 on failure. The static runs
    // it once, even with several threads calling, and a failure is kept for the life of the
    // process.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// libsodium is not told the lengths of the signature and the key: it reads 64 and 32 bytes, which
// the parsers have ensured.
bool verified(const QByteArray& signature, const unsigned char* message, qsizetype size,
              const QByteArray& key)
{
    return crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(signature.data()),
                                       message, quint64(size),
                                       reinterpret_cast<const unsigned char*>(key.data())) == 0;
}

} // namespace

Result<PublicKey> PublicKey::parse(const QString& text)
{
    const QStringList lines = asFileText(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // A file with its comment line has the key on the second line; a lone line is taken as the key
    // itself. Other shapes leave nothing to decode and fail the length check.
    const QString line =
        lines.size() >= 2 && lines.first().startsWith(QLatin1String("untrusted comment:"))
            ? lines.at(1)
            : (lines.size() == 1 ? lines.first() : QString());
    // 42 bytes are 2 of algorithm tag, 8 of key id and 32 of key.
    const auto raw = base64(line, 42);
    if (!raw || !raw->startsWith("Ed"))
        return Failure{QStringLiteral("The update key is not a minisign public key")};
    return PublicKey{raw->mid(2, 8), raw->mid(10, 32)};
}

Result<Signature> Signature::parse(const QString& text)
{
    const QStringList lines = asFileText(text).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    const QString trustedPrefix = QStringLiteral("trusted comment: ");
    if (lines.size() < 4 || !lines.at(0).startsWith(QLatin1String("untrusted comment:")) ||
        !lines.at(2).startsWith(trustedPrefix))
        return Failure{QStringLiteral("The update's signature is not a minisign signature")};
    // 74 bytes are 2 of tag, 8 of key id and 64 of signature.
    const auto raw = base64(lines.at(1), 74);
    const auto global = base64(lines.at(3), 64);
    if (!raw || !global || !(raw->startsWith("ED") || raw->startsWith("Ed")))
        return Failure{QStringLiteral("The update's signature is not a minisign signature")};
    Signature s;
    s.prehashed = raw->startsWith("ED");
    s.keyId = raw->mid(2, 8);
    s.signature = raw->mid(10, 64);
    // The comment's exact bytes are signed, so just the prefix and a CRLF's carriage return go.
    // Trimming spaces or tabs would make the second signature fail.
    QString comment = lines.at(2).mid(trustedPrefix.size());
    if (comment.endsWith(QLatin1Char('\r')))
        comment.chop(1);
    s.trustedComment = comment;
    s.globalSignature = *global;
    return s;
}

Result<QString> verifyFile(const QString& path, const Signature& signature, const PublicKey& key)
{
    if (!sodiumReady())
        return Failure{QStringLiteral("The signature cannot be checked (libsodium did not start)")};
    // The id gives a clearer message for a wrong key; it proves nothing by itself, the signature
    // checks do.
    if (signature.keyId != key.keyId)
        return Failure{QStringLiteral("The update is signed with another key")};

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Failure{QStringLiteral("Cannot read the download: %1").arg(file.errorString())};
    bool good = false;
    if (signature.prehashed) {
        crypto_generichash_state state;
        crypto_generichash_init(&state, nullptr, 0, crypto_generichash_BYTES_MAX);
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (;;) {
            const qint64 got = file.read(chunk.data(), chunk.size());
            // An error must not pass for the end of the file, or the digest would cover just the
            // part read so far.
            if (got < 0)
                return Failure{
                    QStringLiteral("Cannot read the download: %1").arg(file.errorString())};
            if (got == 0)
                break;
            crypto_generichash_update(&state, reinterpret_cast<const unsigned char*>(chunk.data()),
                                      quint64(got));
        }
        unsigned char digest[crypto_generichash_BYTES_MAX];
        crypto_generichash_final(&state, digest, sizeof digest);
        good = verified(signature.signature, digest, sizeof digest, key.key);
    } else if (file.size() == 0) {
        good = verified(signature.signature, nullptr, 0, key.key);
    } else {
        // The legacy form signs the whole file at once: mapped, the system pages it in.
        const uchar* mapped = file.map(0, file.size());
        if (!mapped)
            return Failure{QStringLiteral("Cannot read the download: %1").arg(file.errorString())};
        good = verified(signature.signature, mapped, file.size(), key.key);
        file.unmap(const_cast<uchar*>(mapped));
    }
    if (!good)
        return Failure{QStringLiteral("The update's signature does not match")};

    // The trusted comment is signed together with the signature: changing it is tampering too.
    const QByteArray signedComment = signature.signature + signature.trustedComment.toUtf8();
    // The signed message is the 64 signature bytes followed by the comment in UTF-8: a 10-byte
    // comment makes 74 bytes. This binds the comment to this one signature, so it cannot be moved
    // to another file's.
    if (!verified(signature.globalSignature,
                  reinterpret_cast<const unsigned char*>(signedComment.constData()),
                  signedComment.size(), key.key))
        return Failure{QStringLiteral("The update's trusted comment does not match its signature")};
    return signature.trustedComment;
}

} // namespace Minisign
