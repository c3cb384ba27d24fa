#pragma once

#include "common/Result.h"
#include "ui/windows/UpdateFacility.h"

#include <QByteArray>
#include <QStringList>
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

// Reads the manifest: the newer release for `target`, none when it is not newer than
// `currentVersion`, or why the manifest cannot be used.
Result<std::optional<AvailableUpdate>> readManifest(const QByteArray& json, const QString& target,
                                                    const QString& currentVersion);

} // namespace UpdateRules
