#pragma once

#include <QQuickItem>
#include <QQuickWindow>

// Who else may want a key the session view listens for on the whole window.
namespace KeyFocus {
inline constexpr const char* ComposerInput = "composerInput";
// A menu, list or dialog (any popup but a tooltip) is open in the window.
bool popupOpen(QQuickWindow* window);
// `focus` is an editable text field other than the composer's input.
bool editingElsewhere(const QQuickItem* focus);
} // namespace KeyFocus
