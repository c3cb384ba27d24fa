#pragma once

#include "common/Result.h"

#include <QString>
#include <optional>

// A per-user install: every version in a folder of its own under `versions/`, `current` a link
// to the one the desktop entry starts, downloads beside them.
//
//   <root>/versions/1.0.0/bin/orvan
//   <root>/versions/1.1.0/bin/orvan
//   <root>/current -> versions/1.1.0
//   <root>/previous -> versions/1.0.0   while 1.1.0 is on trial
//   <root>/started                       1.1.0 has started once (its version inside)
//   <root>/downloads/
//
// A version the updater makes current is on trial until it has started and quit cleanly once:
// until then the version it replaced stays, named by `previous`, to fall back to.
// A system install (a package's /usr/bin) is none: the package manager updates it.
class InstallFolder {
public:
    explicit InstallFolder(const QString& root);

    // The install the program in `programFolder` (its bin/ folder) belongs to.
    static std::optional<InstallFolder> containing(const QString& programFolder);
    // The version whose bin/ folder `programFolder` is.
    static QString versionOf(const QString& programFolder);

    QString root() const { return m_root; }
    QString downloads() const;
    QString versionFolder(const QString& version) const;
    // The version `current` points at; empty when it points nowhere valid.
    QString currentVersion() const;
    // The version `previous` points at while the current one is on trial; else empty.
    QString previousVersion() const;
    // The highest version installed (a folder under versions/); empty when there is none.
    QString highestVersion() const;
    // The program the desktop entry starts.
    QString program() const;

    // Unpacks the archive as `version` (a folder of its own, complete or absent: it is unpacked
    // beside and renamed into place) and checks it holds the program. Refuses a version that is
    // not newer than every installed one. The version `current` points at is never touched.
    Result<void> addVersion(const QString& version, const QString& archivePath) const;
    // Runs `version`'s program once with --version, before it is made current: it must answer
    // "Orvan <version>" within `timeoutMs`.
    Result<void> checkStarts(const QString& version, int timeoutMs) const;
    // Removes a version that is not current (one that failed its check).
    void removeVersion(const QString& version) const;
    // Points `current` at `version` in one step (a new link renamed over the old one). The
    // version it replaces becomes `previous` unless one is already kept.
    Result<void> makeCurrent(const QString& version) const;

    // The running version has started (its window is up): a version on trial says so.
    void markStarted(const QString& runningVersion) const;
    // The version that said it started while on trial; empty when none did.
    QString startedVersion() const;
    // Called once the current version has quit cleanly: it is no longer on trial, and the other
    // versions and any leftovers go.
    void settle(const QString& runningVersion) const;
    // `failedVersion` is current and on trial but did not start: `current` goes back to the
    // previous version and the failed one is removed. The version gone back to.
    Result<QString> fallBack(const QString& failedVersion) const;

private:
    Result<void> pointLink(const QString& name, const QString& version) const;
    QString linkedVersion(const QString& name) const;

    QString m_root;
};
