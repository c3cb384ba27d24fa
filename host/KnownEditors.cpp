/*
 * Looks up an application's display name by scanning a fixed table of bundle identifiers from top
 * to bottom, with no state beyond that table.
 */
#include "host/KnownEditors.h"

namespace KnownEditors {

namespace {

struct Editor {
    const char* bundleId;
    const char* name;
};

// Identifiers have to be unique, since the first match wins and a repeated one would never be
// reached. Names may repeat: two identifiers give "Sublime Text", so a name does not lead back to
// one identifier.
constexpr Editor kEditors[] = {
    {"com.microsoft.VSCode", "VS Code"},
    {"com.microsoft.VSCodeInsiders", "VS Code Insiders"},
    {"com.todesktop.230313mzl4w4u92", "Cursor"},
    {"dev.zed.Zed", "Zed"},
    {"com.sublimetext.4", "Sublime Text"},
    {"com.sublimetext.3", "Sublime Text"},
    {"com.jetbrains.WebStorm", "WebStorm"},
    {"com.jetbrains.intellij", "IntelliJ IDEA"},
    {"com.jetbrains.PhpStorm", "PhpStorm"},
    {"com.jetbrains.goland", "GoLand"},
    {"com.jetbrains.pycharm", "PyCharm"},
    {"com.jetbrains.rider", "Rider"},
    {"com.jetbrains.CLion", "CLion"},
    {"com.jetbrains.rustrover", "RustRover"},
    {"com.panic.Nova", "Nova"},
    {"com.barebones.bbedit", "BBEdit"},
    {"com.macromates.TextMate", "TextMate"},
    {"org.vim.MacVim", "MacVim"},
    {"com.github.atom", "Atom"},
    {"com.apple.dt.Xcode", "Xcode"},
    {"com.apple.TextEdit", "TextEdit"},
    {"md.obsidian", "Obsidian"},
    {"abnerworks.Typora", "Typora"},
};

} // namespace

QString name(const QString& bundleId)
{
    for (const Editor& editor : kEditors) {
        // Both columns are read as Latin-1, so entries have to stay within it.
        if (bundleId == QLatin1String(editor.bundleId))
            return QString::fromLatin1(editor.name);
    }
    return {};
}

} // namespace KnownEditors
