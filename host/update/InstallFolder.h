#pragma once

#include "common/Result.h"

#include <QString>
#include <optional>

// A per-user install: every version in a folder of its own under `versions/`, `current` a link
// to the one the desktop entry starts, downloads beside them.
//
//   <root>/versions/1.0.0/bin/orvan
//   <root>/current -> versions/1.0.0
//   <root>/downloads/
//
// A system install (a package's /usr/bin) is none: the package manager updates it.
class InstallFolder {
public:
    explicit InstallFolder(const QString& root);

    // The install the program in `programFolder` (its bin/ folder) belongs to.
    static std::optional<InstallFolder> containing(const QString& programFolder);

    QString root() const { return m_root; }
    QString downloads() const;
    QString versionFolder(const QString& version) const;
    // The version `current` points at; empty when it points nowhere valid.
    QString currentVersion() const;
    // The program the desktop entry starts.
    QString program() const;

    // Unpacks the archive as `version` (a folder of its own, complete or absent: it is unpacked
    // beside and renamed into place) and checks it holds the program. The version `current`
    // points at is never touched.
    Result<void> addVersion(const QString& version, const QString& archivePath) const;
    // Points `current` at `version` in one step (a new link renamed over the old one).
    Result<void> makeCurrent(const QString& version) const;
    // Called once the current version has started: the other versions and any leftovers go.
    void settle(const QString& runningVersion) const;

private:
    QString m_root;
};
