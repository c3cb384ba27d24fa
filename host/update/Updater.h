#pragma once

#include "host/update/InstallFolder.h"
#include "ui/windows/UpdateFacility.h"

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QUrl>
#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

// Where releases come from and how they are trusted: fixed when the app is built, never read
// from the environment.
struct UpdaterConfig {
    QUrl endpoint;     // the manifest, https only
    QString publicKey; // the release key (minisign), see Minisign::PublicKey::parse
    QString currentVersion;
    QString target; // the manifest's name for this platform
    // Certificates trusted beside the system's (a release server with its own authority).
    QList<QSslCertificate> trusted;
    int stallTimeoutMs = 30000; // a server that sends nothing for this long has failed
    // Whole-request deadlines: a server that drips a byte now and then never stalls.
    int checkDeadlineMs = 60 * 1000;
    int downloadDeadlineMs = 30 * 60 * 1000;
    qint64 manifestLimit = 1 << 20;
    qint64 archiveLimit = qint64(256) << 20; // a release is a few tens of MB
    int versionCheckTimeoutMs = 15000;       // the new version's answer to --version
    QUrl defaultPage;                        // where releases are, when a manifest names no page
};

// The update facility of a per-user install: fetches the manifest, downloads the archive into
// the install's downloads folder in pieces, checks its minisign signature and what the signature
// says it is, unpacks it as a version of its own, runs it once and makes it current, then has the
// app started again. Without an install folder (the Debian package's install) it only checks:
// the release it finds is told of, with its page, and installs nothing.
class Updater : public QObject, public UpdateFacility {
    Q_OBJECT
public:
    Updater(UpdaterConfig config, std::optional<InstallFolder> install, QObject* parent = nullptr);
    ~Updater() override;

    void check(std::function<void(Result<std::optional<AvailableUpdate>>)> done) override;
    void downloadAndInstall(const AvailableUpdate& update,
                            std::function<void(const DownloadEvent&)> onEvent,
                            std::function<void(Result<void>)> done) override;
    // Asks the app to quit (`restartRequested`); whoever ends the run then starts
    // `relaunchProgram()`.
    Result<void> restart() override;

    QString relaunchProgram() const { return m_relaunch; }
    const std::optional<InstallFolder>& install() const { return m_install; }

Q_SIGNALS:
    void restartRequested();

private:
    QNetworkReply* get(const QUrl& url, int deadlineMs, std::shared_ptr<QString> stopped);
    void finishInstall(const AvailableUpdate& update, const QString& download,
                       std::function<void(Result<void>)> done);

    UpdaterConfig m_config;
    std::optional<InstallFolder> m_install;
    std::unique_ptr<QNetworkAccessManager> m_network;
    bool m_installing = false;
    QString m_relaunch;
};
