/*
 * Builds message boxes and file pickers that open without blocking and report through a callback.
 * Each function configures a heap-allocated dialog, connects its finished signal to the callback
 * and then opens it, so the connection is in place before the user can answer. The two file
 * pickers share one helper for their common setup and differ in the modes they set afterwards.
 */
#include "host/Dialogs.h"

#include <QFileDialog>
#include <QMessageBox>

namespace Dialogs {

QDialog* showMessage(const QString& text, const MessageOptions& options,
                     std::function<void(bool)> onAnswer)
{
    auto* box = new QMessageBox;
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(options.title.isEmpty() ? QStringLiteral("Orvan") : options.title);
    box->setText(text);
    // The kind is looked at before the buttons: a "warning" with Yes and No keeps the warning
    // icon, while an "info" with the same buttons gets the question icon.
    if (options.kind == QLatin1String("warning"))
        box->setIcon(QMessageBox::Warning);
    else if (options.kind == QLatin1String("error"))
        box->setIcon(QMessageBox::Critical);
    else if (options.buttons != Buttons::Ok)
        box->setIcon(QMessageBox::Question);
    else
        box->setIcon(QMessageBox::Information);
    switch (options.buttons) {
    case Buttons::Ok:
        box->setStandardButtons(QMessageBox::Ok);
        break;
    case Buttons::YesNo:
        box->setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        // The default is the refusing button, so pressing Enter without reading does not agree to
        // anything. Cancel has the same role below.
        box->setDefaultButton(QMessageBox::No);
        break;
    case Buttons::OkCancel:
        box->setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        box->setDefaultButton(QMessageBox::Cancel);
        break;
    }
    // The answer is read from the clicked button while the box still exists; no clicked button
    // counts as false. The box is also the connection's context, so the connection ends with it.
    QObject::connect(box, &QMessageBox::finished, box, [box, onAnswer = std::move(onAnswer)] {
        auto* clicked = box->clickedButton();
        const auto button = clicked ? box->standardButton(clicked) : QMessageBox::NoButton;
        if (onAnswer)
            onAnswer(button == QMessageBox::Ok || button == QMessageBox::Yes);
    });
    box->setWindowModality(Qt::ApplicationModal);
    box->open();
    return box;
}

namespace {

// Does the setup common to opening and saving. The caller still has to set the accept and file
// modes, connect its callback and call open(). Empty options leave Qt's defaults in place.
QFileDialog* makeFileDialog(const FileOptions& options)
{
    auto* dialog = new QFileDialog;
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    if (!options.title.isEmpty())
        dialog->setWindowTitle(options.title);
    if (!options.defaultPath.isEmpty())
        dialog->selectFile(options.defaultPath);
    if (!options.nameFilters.isEmpty())
        dialog->setNameFilters(options.nameFilters);
    dialog->setWindowModality(Qt::ApplicationModal);
    return dialog;
}

} // namespace

QDialog* showOpen(const FileOptions& options, std::function<void(QStringList)> onChosen)
{
    QFileDialog* dialog = makeFileDialog(options);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A directory request takes precedence over `multiple`, which is read for files alone.
    if (options.directory) {
        dialog->setFileMode(QFileDialog::Directory);
        dialog->setOption(QFileDialog::ShowDirsOnly);
        // For a folder the default path is also the place to start in, so it is set as the
        // directory besides being selected by the helper.
        if (!options.defaultPath.isEmpty())
            dialog->setDirectory(options.defaultPath);
    } else {
        dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles
                                             : QFileDialog::ExistingFile);
    }
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, onChosen = std::move(onChosen)](int result) {
                         // The result is checked first, since a cancelled dialog can still have a
                         // selection, which must not pass for a choice.
                         if (onChosen)
                             onChosen(result == QDialog::Accepted ? dialog->selectedFiles()
                                                                  : QStringList());
                     });
    dialog->open();
    return dialog;
}

QDialog* showSave(const FileOptions& options, std::function<void(QString)> onChosen)
{
    QFileDialog* dialog = makeFileDialog(options);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    // AnyFile accepts a name that does not exist yet, which saving a new file needs.
    dialog->setFileMode(QFileDialog::AnyFile);
    QObject::connect(dialog, &QFileDialog::finished, dialog,
                     [dialog, onChosen = std::move(onChosen)](int result) {
                         const QStringList files = dialog->selectedFiles();
                         // Cancelling gives an empty string. The check for an empty list keeps
                         // first() from being called on one.
                         if (onChosen)
                             onChosen(result == QDialog::Accepted && !files.isEmpty()
                                          ? files.first()
                                          : QString());
                     });
    dialog->open();
    return dialog;
}

} // namespace Dialogs
