/*
 * Judges updates from text: it parses and orders versions, reads the release manifest, and matches
 * a signature's trusted comment to the expected release. Version parsing underlies the rest, and
 * its normalised text is what other code compares and builds names from. Reading a manifest
 * settles first whether the offer is newer, and asks for an address and signature only after that,
 * so an old offer with missing parts counts as no update, not as a failure. The trusted comment's
 * fields carry weight only once its signature has been verified.
 */
#include "host/update/UpdateRules.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSysInfo>

namespace UpdateRules {

namespace {

bool isNumeric(const QString& id)
{
    // The empty check is needed because all_of is true for an empty range.
    return !id.isEmpty() && std::all_of(id.begin(), id.end(), [](QChar c) { return c.isDigit(); });
}

// "0" and "10" are numbers, "01" is not, and 18446744073709551616, one past the 64-bit range,
// gives nothing.
std::optional<quint64> number(const QString& text)
{
    // No leading zeros, as the versioning rules say; a value that overflows is no version.
    if (!isNumeric(text) || (text.size() > 1 && text.startsWith(QLatin1Char('0'))))
        return std::nullopt;
    bool ok = false;
    const quint64 value = text.toULongLong(&ok);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

std::optional<Version> Version::parse(const QString& raw)
{
    // Compiled once. Group 4 is the pre-release; the build part is matched but not captured, which
    // is how it gets dropped.
    static const QRegularExpression shape(QStringLiteral(
        R"(^v?(\d+)\.(\d+)\.(\d+)(?:-([0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*))?(?:\+[0-9A-Za-z-]+(?:\.[0-9A-Za-z-]+)*)?$)"));
    const auto match = shape.match(raw.trimmed());
    if (!match.hasMatch())
        return std::nullopt;
    Version v;
    // The pattern does not limit how many digits there are, nor leading zeros, so each part can
    // still fail here.
    const auto major = number(match.captured(1));
    const auto minor = number(match.captured(2));
    const auto patch = number(match.captured(3));
    if (!major || !minor || !patch)
        return std::nullopt;
    v.major = *major;
    v.minor = *minor;
    v.patch = *patch;
    if (match.hasCaptured(4)) {
        v.preRelease = match.captured(4).split(QLatin1Char('.'));
        // "1.0.0-01" is refused, while "1.0.0-0a" passes because "0a" is a word. This check also
        // lets compare() convert numeric parts without testing for overflow.
        for (const QString& id : std::as_const(v.preRelease)) {
            if (isNumeric(id) && !number(id))
                return std::nullopt;
        }
    }
    // Rebuilt from the parsed parts, so "v1.2.0-rc.1+b5" becomes "1.2.0-rc.1". Versions that
    // compare equal therefore have the same text, and callers can match on it.
    v.text = QStringLiteral("%1.%2.%3").arg(v.major).arg(v.minor).arg(v.patch);
    if (!v.preRelease.isEmpty())
        v.text += QLatin1Char('-') + v.preRelease.join(QLatin1Char('.'));
    return v;
}

// Gives 1.0.0-rc.2 before 1.0.0-rc.10 before 1.0.0. When one side or both have no pre-release,
// subtracting the two flags gives the answer: a release against a pre-release is 1 - 0, and two
// releases are 1 - 1.
int compare(const Version& a, const Version& b)
{
    for (auto [x, y] : {std::pair{a.major, b.major}, {a.minor, b.minor}, {a.patch, b.patch}}) {
        if (x != y)
            return x < y ? -1 : 1;
    }
    // A pre-release comes before its release.
    if (a.preRelease.isEmpty() || b.preRelease.isEmpty())
        return int(a.preRelease.isEmpty()) - int(b.preRelease.isEmpty());
    for (qsizetype i = 0; i < std::min(a.preRelease.size(), b.preRelease.size()); ++i) {
        const QString& x = a.preRelease[i];
        const QString& y = b.preRelease[i];
        const bool xn = isNumeric(x);
        const bool yn = isNumeric(y);
        // Numeric parts compare by value: as text, "10" would come before "2".
        if (xn && yn) {
            const quint64 xv = x.toULongLong();
            const quint64 yv = y.toULongLong();
            if (xv != yv)
                return xv < yv ? -1 : 1;
        } else if (xn != yn) {
            return xn ? -1 : 1; // numbers before words
        } else if (const int c = QString::compare(x, y, Qt::CaseSensitive); c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    if (a.preRelease.size() == b.preRelease.size())
        return 0;
    // With the shared parts equal, the shorter list comes first: "alpha" before "alpha.1".
    return a.preRelease.size() < b.preRelease.size() ? -1 : 1;
}

QString targetOf(const QString& kernelType, const QString& cpuArchitecture)
{
    QString cpu = cpuArchitecture;
    // Qt says "arm64" where the manifests say "aarch64".
    if (cpu == QLatin1String("arm64"))
        cpu = QStringLiteral("aarch64");
    return kernelType.toLower() + QLatin1Char('-') + cpu;
}

QString currentTarget()
{
    return targetOf(QSysInfo::kernelType(), QSysInfo::currentCpuArchitecture());
}

bool isAllowedAddress(const QUrl& url)
{
    return url.isValid() && url.scheme() == QLatin1String("https") && !url.host().isEmpty();
}

Result<std::optional<AvailableUpdate>> readManifest(const QByteArray& json, const Reading& reading)
{
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        return Failure{QStringLiteral("The release manifest is not a JSON object")};
    const QJsonObject manifest = doc.object();
    // A version that is missing or not a string reads as an empty string, which does not parse.
    const auto offered = Version::parse(manifest.value(QLatin1String("version")).toString());
    if (!offered)
        return Failure{QStringLiteral("The release manifest has no valid version")};
    const auto current = Version::parse(reading.currentVersion);
    if (!current)
        return Failure{
            QStringLiteral("This build's version %1 is not valid").arg(reading.currentVersion)};
    // Success with an empty optional means there is nothing newer; Failure is kept for a manifest
    // or a current version that cannot be used.
    if (compare(*offered, *current) <= 0)
        return std::optional<AvailableUpdate>();
    // An empty `highestInstalled` does not parse, which skips this test. With 1.1.0 running and
    // 1.2.0 already installed, an offer of 1.2.0 stops here.
    if (const auto highest = Version::parse(reading.highestInstalled);
        highest && compare(*offered, *highest) <= 0)
        return std::optional<AvailableUpdate>();

    AvailableUpdate update;
    update.version = offered->text;
    update.currentVersion = reading.currentVersion;
    update.date = manifest.value(QLatin1String("pub_date")).toString();
    update.body = manifest.value(QLatin1String("notes")).toString();
    update.manifest = manifest;
    // Strict parsing makes a malformed address invalid, so the default page takes its place.
    const QUrl page(manifest.value(QLatin1String("page")).toString(), QUrl::StrictMode);
    update.page = isAllowedAddress(page) ? page : reading.defaultPage;
    // Leaves before the platform entry is looked up, so a release without an archive for this
    // target is still announced. The page is all such an install gets, hence the check, which
    // covers the default page as well.
    if (reading.packaged) {
        update.installable = false;
        if (!isAllowedAddress(update.page))
            return Failure{QStringLiteral("The release has no https page")};
        return std::optional<AvailableUpdate>(update);
    }

    // A missing or wrongly typed level turns into an empty object, so one test below covers the
    // whole chain.
    const QJsonObject entry =
        manifest.value(QLatin1String("platforms")).toObject().value(reading.target).toObject();
    if (entry.isEmpty())
        return Failure{QStringLiteral("The release has nothing for %1").arg(reading.target)};
    const QUrl url(entry.value(QLatin1String("url")).toString(), QUrl::StrictMode);
    if (!isAllowedAddress(url))
        return Failure{QStringLiteral("The release's address is not https")};
    const QString signature = entry.value(QLatin1String("signature")).toString();
    if (signature.trimmed().isEmpty())
        return Failure{QStringLiteral("The release has no signature")};
    update.url = url;
    update.signature = signature;
    return std::optional<AvailableUpdate>(update);
}

Result<std::optional<AvailableUpdate>> readManifest(const QByteArray& json, const QString& target,
                                                    const QString& currentVersion)
{
    // The other fields keep their defaults: no highest installed version, not packaged, and no
    // default page.
    Reading reading;
    reading.target = target;
    reading.currentVersion = currentVersion;
    return readManifest(json, reading);
}

QString archiveName(const QString& version, const QString& target)
{
    return QStringLiteral("orvan-%1-%2.tar.gz").arg(version, target);
}

Result<void> checkTrustedComment(const QString& comment, const QString& version,
                                 const QString& target)
{
    QHash<QString, QString> fields;
    for (const QString& field : comment.split(QLatin1Char('\t'))) {
        // Splits at the first colon, so a value may contain colons itself. An entry with nothing
        // before its colon is skipped like one without a colon.
        const qsizetype colon = field.indexOf(QLatin1Char(':'));
        if (colon <= 0)
            continue; // minisign's own flags, such as "hashed"
        const QString key = field.left(colon);
        // Inserting twice would replace the earlier value, and the checks below would see just the
        // last one.
        if (fields.contains(key))
            return Failure{QStringLiteral("The update's signature names its %1 twice").arg(key)};
        fields.insert(key, field.mid(colon + 1));
    }
    const QString signedVersion = fields.value(QStringLiteral("version"));
    const auto parsed = Version::parse(signedVersion);
    // `version` has to be in normalised form: passing "v1.1.0" would fail even against a comment
    // signed for 1.1.0.
    if (!parsed || parsed->text != version)
        return Failure{
            QStringLiteral("The update is signed as version %1, not %2")
                .arg(signedVersion.isEmpty() ? QStringLiteral("(none)") : signedVersion, version)};
    const QString signedTarget = fields.value(QStringLiteral("target"));
    if (signedTarget != target)
        return Failure{
            QStringLiteral("The update is signed for %1, not %2")
                .arg(signedTarget.isEmpty() ? QStringLiteral("(none)") : signedTarget, target)};
    const QString file = fields.value(QStringLiteral("file"));
    // The name is built from the version as signed, so the two fields have to agree to the letter:
    // version "1.1.0+b5" needs a file named with "1.1.0+b5".
    if (file != archiveName(signedVersion, target))
        return Failure{QStringLiteral("The update is signed as %1, not %2")
                           .arg(file.isEmpty() ? QStringLiteral("(none)") : file,
                                archiveName(signedVersion, target))};
    return {};
}

bool installedByPackage(const QString& programPath, const QString& dpkgInfo)
{
    QFile list(dpkgInfo + QStringLiteral("/orvan.list"));
    if (!list.open(QIODevice::ReadOnly))
        return false;
    // This is empty for a path that does not exist. Without the early return it would equal the
    // equally empty result for a listed file that is gone.
    const QString program = QFileInfo(programPath).canonicalFilePath();
    if (program.isEmpty())
        return false;
    // Small (the package's few files); a path dpkg lists may go through a link (/bin on a merged
    // /usr), so each is compared where it leads.
    while (!list.atEnd()) {
        const QString listed = QString::fromUtf8(list.readLine(4096)).trimmed();
        // The suffix test comes first and spares a file system lookup for the other entries.
        if (listed.endsWith(QLatin1String("/orvan")) &&
            QFileInfo(listed).canonicalFilePath() == program)
            return true;
    }
    return false;
}

} // namespace UpdateRules
