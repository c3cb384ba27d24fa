#pragma once

#include "common/Result.h"

#include <QString>

// Where the app keeps its files. The data folder is readable by the user only.
namespace AppPaths {

// The app data folder (created on first use, mode 0700).
Result<QString> dataDir();

// Makes `path` (and its parents) exist and restricts it to the user.
Result<void> ensurePrivateDir(const QString& path);

// The file behind the key-value store.
Result<QString> keyValueFile();

// The local socket a second launch uses to hand over to the running instance.
QString instanceSocket();

} // namespace AppPaths
