#pragma once

#include "common/JsonLines.h"
#include "common/Result.h"

#include <QString>
#include <functional>

class QObject;

// The host commands that ask the operating system: which application opens Markdown files,
// opening a path in a given application, and showing a path in the file manager. Each platform
// implements them under host/platform/.
//
// Each calls `done` exactly once, possibly before it returns. What it starts belongs to `context`
// and answers on its thread.
namespace PlatformCommands {

using Answer = std::function<void(Result<Json>)>;

// An `EditorInfo` record, or null when no answer can be formed. Never a failure.
void defaultEditor(QObject* context, Answer done);

// Opens `path` with the application `editorId` names (as get_default_editor gives it); answers
// null once the application has been started, without waiting for it.
void openInEditor(QObject* context, const QString& path, const QString& editorId, Answer done);

// Shows `path` selected in its folder; answers null once that has been asked for.
void reveal(QObject* context, const QString& path, Answer done);

// `EditorInfo`: the application's identifier and its display name.
inline Json editorInfo(const QString& id, const QString& name)
{
    return Json{{"bundle_id", id.toStdString()}, {"name", name.toStdString()}};
}

} // namespace PlatformCommands
