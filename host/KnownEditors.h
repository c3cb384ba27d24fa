#pragma once

#include <QString>

// Display names of the editors people most often pick for Markdown, by bundle identifier. The
// table wins over the name an application gives itself ("Code" becomes "VS Code").
namespace KnownEditors {

// The name for exactly `bundleId` (case counts); empty for any other identifier.
QString name(const QString& bundleId);

} // namespace KnownEditors
