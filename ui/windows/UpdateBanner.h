#pragma once

#include "ui/windows/UpdateFacility.h"

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QtQml/qqmlregistration.h>
#include <memory>

// The offer of a newer release above the workspace: one quiet check a few seconds after the
// workspace first shows, then install (with the download's percentage) or dismiss for the run.
// Where the package manager updates the app, the release is only told of, with its page.
class UpdateBanner : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The app makes the one update banner")
    Q_PROPERTY(bool offered READ offered NOTIFY changed)
    Q_PROPERTY(QString version READ version NOTIFY changed)
    Q_PROPERTY(bool installing READ installing NOTIFY changed)
    Q_PROPERTY(QString percentText READ percentText NOTIFY changed)
    Q_PROPERTY(QString error READ error NOTIFY changed)
    // False for an install the package manager updates: the banner offers the release's page.
    Q_PROPERTY(bool installable READ installable NOTIFY changed)
public:
    // Without a facility (an app not installed per user, or a view outside the app) no check is
    // ever made.
    explicit UpdateBanner(UpdateFacility* facility, QObject* parent = nullptr);
    ~UpdateBanner() override;

    // How long after the workspace first shows the check is made.
    static constexpr int CheckDelayMs = 3000;

    // The download's percentage: none while the size is unknown or zero.
    static std::optional<int> percentOf(qint64 downloaded, std::optional<qint64> total);

    bool offered() const { return m_update.has_value() && !m_dismissed; }
    QString version() const { return m_update ? m_update->version : QString(); }
    bool installing() const { return m_installing; }
    QString percentText() const;
    QString error() const { return m_error; }
    bool installable() const { return !m_update || m_update->installable; }

    // The workspace is on screen: the first call starts the wait before the one check.
    Q_INVOKABLE void workspaceShown();
    // Checks now (what the wait ends in).
    void checkNow();
    Q_INVOKABLE void install();
    Q_INVOKABLE void dismiss();
    // Opens the release's page in the browser (a release that is only told of).
    Q_INVOKABLE void openPage();

Q_SIGNALS:
    void changed();

private:
    UpdateFacility* m_facility = nullptr;
    QTimer m_wait;
    bool m_checked = false;
    std::optional<AvailableUpdate> m_update;
    bool m_dismissed = false;
    bool m_installing = false;
    std::optional<qint64> m_downloaded;
    std::optional<qint64> m_total;
    QString m_error;
    // Answers of the facility that come after the banner went must find nothing.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
