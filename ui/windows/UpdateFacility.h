#pragma once

#include "common/Result.h"

#include <QJsonObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

// A newer release the update server offers for this platform.
struct AvailableUpdate {
    QString version;
    QString currentVersion;
    QString date;         // the manifest's pub_date
    QString body;         // its notes
    QJsonObject manifest; // as received
    QUrl url;             // the archive
    QString signature;    // its minisign signature, as text
    // False where the package manager updates the app: the release is only told of, with its
    // page to download it from.
    bool installable = true;
    QUrl page;
};

// What a download reports while it runs, in order: Started once, Progress per chunk, Finished.
struct DownloadEvent {
    enum class Kind { Started, Progress, Finished };
    Kind kind = Kind::Progress;
    std::optional<qint64> contentLength; // Started: the announced size, when there is one
    qint64 chunkLength = 0;              // Progress: bytes since the previous event
};

// The host's update facility: asks the release server, downloads, verifies and installs a
// release, and starts the installed app again. Views reach it through the update banner.
class UpdateFacility {
public:
    virtual ~UpdateFacility() = default;

    // The newer release, none when there is no newer one, or why the check failed.
    virtual void check(std::function<void(Result<std::optional<AvailableUpdate>>)> done) = 0;
    // Downloads `update` (reporting each event), checks its signature and installs it; nothing
    // installed changes unless every step worked.
    virtual void downloadAndInstall(const AvailableUpdate& update,
                                    std::function<void(const DownloadEvent&)> onEvent,
                                    std::function<void(Result<void>)> done) = 0;
    // Ends this run and starts the installed app.
    virtual Result<void> restart() = 0;
};
