#pragma once

#include "common/Result.h"

#include <memory>

class QQuickWindow;
class WindowShell;

// One run of the app inside an existing QApplication: the key-value store, the app's services,
// the menu, the window shell and the main window, built in the order start-up needs them. Its
// end is the orderly end of the run (saves written, the sidecar asked to stop its sessions), so a
// second one may follow in the same process, as a restart would.
class AppInstance {
public:
    AppInstance();
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    // Builds everything and shows the main window; the failure's text says what could not be.
    Result<void> start();

    WindowShell& shell();
    QQuickWindow* mainWindow() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The window that says why the app could not start (its data folder cannot be used, say).
class QMessageBox;
QMessageBox* startFailureWindow(const QString& text);

// The host's only entry: starts the app, runs it and returns when it ends.
int run(int argc, char** argv);
