#pragma once

#include "common/Result.h"

#include <QByteArray>
#include <QString>
#include <optional>

// Checks minisign signatures: the prehashed form ("ED", BLAKE2b-512 of the file, read in pieces)
// and the legacy form ("Ed", the whole file), and the trusted comment's own signature.
namespace Minisign {

struct PublicKey {
    QByteArray keyId; // 8 bytes
    QByteArray key;   // 32 bytes, Ed25519

    // From the key file's text, from that text base64-encoded (the form the build setting
    // takes), or from the key's own base64 line.
    static Result<PublicKey> parse(const QString& text);
};

struct Signature {
    bool prehashed = true;
    QByteArray keyId;           // 8 bytes
    QByteArray signature;       // 64 bytes
    QString trustedComment;     // after "trusted comment: "
    QByteArray globalSignature; // 64 bytes, over the signature and the trusted comment

    // From the signature file's text, or that text base64-encoded.
    static Result<Signature> parse(const QString& text);
};

// Checks the file at `path` against `signature` with `key`; the trusted comment on success.
Result<QString> verifyFile(const QString& path, const Signature& signature, const PublicKey& key);

} // namespace Minisign
