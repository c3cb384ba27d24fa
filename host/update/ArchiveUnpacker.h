#pragma once

#include "common/Result.h"

#include <QString>

// Unpacks a release archive (a compressed tar with one top folder) into a folder, without the
// top folder. Refuses an entry with an absolute path, a ".." step or a link that leads out of the
// folder, a link that leads through another link, and anything but files, folders and links;
// reads and writes in pieces, and fails on any write that did not write all it was given.
namespace ArchiveUnpacker {

Result<void> unpack(const QString& archivePath, const QString& intoFolder);

// The entry's path inside the folder once the top folder is taken off: empty for the top folder
// itself, none when the entry must be refused. `top` is the first entry's top folder.
std::optional<QString> insidePath(const QString& entryPath, QString& top);
// Whether a link at `linkPath` (inside the folder) pointing at `target` stays inside it.
bool linkStaysInside(const QString& linkPath, const QString& target);

} // namespace ArchiveUnpacker
