/*
 * Writes text to the system clipboard and reads it back, so a write that did not take gives false.
 */
#include "ui/common/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>

bool Clipboard::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}
