#pragma once

#include "common/Result.h"
#include "host/update/Updater.h"

#include <memory>
#include <optional>

class AppServices;
class QQuickWindow;
class WindowShell;

// One run of the app inside an existing QApplication, and the one place where the app is put
// together: the key-value store, the state and its saving, the sidecar link, the session commands,
// the menu, the window shell and the main window, built in the order start-up needs them; the
// views are handed the services through their engine. Its
// end is the orderly end of the run (saves written, the sidecar asked to stop its sessions), so a
// second one may follow in the same process, as a restart would.
class AppInstance {
public:
    // Where the run's program is and where its releases come from: by default the running
    // program's folder and the build's release settings.
    struct Options {
        QString programFolder;
        std::optional<UpdaterConfig> release;
    };

    explicit AppInstance(Options options = {});
    ~AppInstance();
    AppInstance(const AppInstance&) = delete;
    AppInstance& operator=(const AppInstance&) = delete;

    // Builds everything and shows the main window; the failure's text says what could not be.
    Result<void> start();

    WindowShell& shell();
    QQuickWindow* mainWindow() const;
    AppServices* services() const;
    // The program to start once this run has ended (an update was installed); empty for none.
    QString relaunchProgram() const;

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
};

// The window that says why the app could not start (its data folder cannot be used, say).
class QMessageBox;
QMessageBox* startFailureWindow(const QString& text);

// The host's only entry: starts the app, runs it and returns when it ends.
int run(int argc, char** argv);
