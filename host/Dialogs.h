#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QDialog;

// Native dialogs that never block the event loop: each shows at once and answers through its
// callback when the user is done. The returned dialog deletes itself when closed.
namespace Dialogs {

enum class Buttons { Ok, YesNo, OkCancel };

struct MessageOptions {
    QString title;
    QString kind; // "info", "warning" or "error"
    Buttons buttons = Buttons::Ok;
};

// `onAnswer` receives true for OK and Yes, false for Cancel, No and a dismissed dialog.
QDialog* showMessage(const QString& text, const MessageOptions& options,
                     std::function<void(bool)> onAnswer);

struct FileOptions {
    QString title;
    QString defaultPath;
    bool directory = false;
    bool multiple = false;
    QStringList nameFilters;
};

// `onChosen` receives the chosen paths, or none when the user cancels.
QDialog* showOpen(const FileOptions& options, std::function<void(QStringList)> onChosen);
QDialog* showSave(const FileOptions& options, std::function<void(QString)> onChosen);

} // namespace Dialogs
