#pragma once

#include "common/Result.h"
#include "ui/windows/UpdateFacility.h"

#include <QByteArray>
#include <QStringList>
#include <QUrl>
#include <optional>

// What the updater decides from text: versions, the release manifest, addresses.
namespace UpdateRules {

// A semantic version: MAJOR.MINOR.PATCH with an optional pre-release and build part.
struct Version {
    quint64 major = 0;
    quint64 minor = 0;
    quint64 patch = 0;
    QStringList preRelease; // "rc.1" as {"rc", "1"}; empty for a release
    QString text;           // as written, without a leading "v" or the build part

    static std::optional<Version> parse(const QString& text);
};
// <0, 0 or >0 as `a` comes before, equals or follows `b` (build parts never count).
int compare(const Version& a, const Version& b);

// This build's platform as release manifests name it: the system, a hyphen, the processor
// ("linux-x86_64", "darwin-aarch64").
QString currentTarget();
QString targetOf(const QString& kernelType, const QString& cpuArchitecture);

// Only https addresses are fetched.
bool isAllowedAddress(const QUrl& url);

// How a manifest is read on this install.
struct Reading {
    QString target;
    QString currentVersion; // this run's
    // The highest version in the install folder: an offer must be newer than it too, so that an
    // older release is never installed over a newer one. Empty: none.
    QString highestInstalled;
    // An install the package manager updates learns of a release but installs nothing: it needs
    // no archive for its target, only the release's page.
    bool packaged = false;
    QUrl defaultPage; // the release's page when the manifest names none
};

// Reads the manifest: the newer release, none when it is not newer, or why the manifest cannot
// be used.
Result<std::optional<AvailableUpdate>> readManifest(const QByteArray& json, const Reading& reading);
Result<std::optional<AvailableUpdate>> readManifest(const QByteArray& json, const QString& target,
                                                    const QString& currentVersion);

// The name the packager gives a release's archive.
QString archiveName(const QString& version, const QString& target);

// A release's signed trusted comment, as scripts/package writes it: tab-separated "key:value"
// fields, for example
//   timestamp:1760000000<TAB>file:orvan-1.1.0-linux-x86_64.tar.gz<TAB>version:1.1.0<TAB>target:linux-x86_64
// The archive is the release of `version` for `target` only when its comment says so in all of
// `file`, `version` and `target`: a signed archive of another release or platform is refused.
Result<void> checkTrustedComment(const QString& comment, const QString& version,
                                 const QString& target);

// Whether the program at `programPath` was installed by the Debian package: dpkg's list of the
// package's files (in `dpkgInfo`) names it.
bool installedByPackage(const QString& programPath,
                        const QString& dpkgInfo = QStringLiteral("/var/lib/dpkg/info"));

} // namespace UpdateRules
