/*
 * Fetches the release manifest, downloads a chosen release, has a worker thread verify and install
 * it, and signals when the app should restart. Transfers report through callbacks, and a shared
 * string holds the reason when this side aborts one; the finishing handlers read it first, because
 * the abort itself shows up as a plain cancellation. One flag admits a single install at a time,
 * from the start of the download until its failure or the worker's result. Without an install
 * folder, checking still works but downloading and restarting are refused.
 */
#include "host/update/Updater.h"

#include "host/update/Minisign.h"
#include "host/update/UpdateRules.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSslConfiguration>
#include <QThreadPool>
#include <QTimer>

namespace {

int statusOf(QNetworkReply* reply);

QString networkFailure(QNetworkReply* reply)
{
    // Tested before the status, since a refused redirect can carry its 3xx code and would be
    // reported as an ordinary answer.
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return QStringLiteral("The update server sent the request to an address that is not https");
    // Without an HTTP answer the status is 0, which leads on to the transport errors below.
    if (const int status = statusOf(reply); status >= 300)
        return QStringLiteral("The update server answered %1").arg(status);
    switch (reply->error()) {
    // The stall timeout ends a transfer with this error. Aborts that filled in `stopped` are
    // reported by the callers before they get here.
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return QStringLiteral("The update server stopped answering");
    default:
        return QStringLiteral("Cannot reach the update server: %1").arg(reply->errorString());
    }
}

int statusOf(QNetworkReply* reply)
{
    return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
}

} // namespace

// No install folder means that the package manager looks after this install.
Updater::Updater(UpdaterConfig config, std::optional<InstallFolder> install, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_install(std::move(install))
{
}

Updater::~Updater() = default;

// The caller has to delete the reply and to read `stopped` once it finishes. Two clocks run: the
// stall timeout measures silence, and `deadlineMs` the whole transfer, so a server that sends a
// few bytes now and then is still cut off.
QNetworkReply* Updater::get(const QUrl& url, int deadlineMs, std::shared_ptr<QString> stopped)
{
    // Made on first use: start-up pays nothing for the network or TLS.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    // Redirects from https to plain http are refused. Both callers start from https, so no hop
    // leaves it.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_config.stallTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Orvan/%1").arg(m_config.currentVersion));
    if (!m_config.trusted.isEmpty()) {
        // A copy of the default configuration, so the extra certificates add to its own and apply
        // to this request alone.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_config.trusted);
        request.setSslConfiguration(tls);
    }
    QNetworkReply* reply = m_network->get(request);
    // The reply is the timer's context, so the timer goes away with it and cannot touch a deleted
    // reply.
    QTimer::singleShot(deadlineMs, reply, [reply, stopped] {
        // A reason already given is kept. It has to be set before abort(), which can emit
        // finished() right away.
        if (stopped->isEmpty())
            *stopped = QStringLiteral("The update server took too long");
        reply->abort();
    });
    return reply;
}

void Updater::check(std::function<void(Result<std::optional<AvailableUpdate>>)> done)
{
    if (!UpdateRules::isAllowedAddress(m_config.endpoint))
        return done(Failure{QStringLiteral("The update address is not https")});
    auto stopped = std::make_shared<QString>();
    QNetworkReply* reply = get(m_config.endpoint, m_config.checkDeadlineMs, stopped);
    const qint64 limit = m_config.manifestLimit;
    // The body stays in the reply's buffer until the end, so this limit also bounds the memory
    // used.
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit, stopped](qint64 received, qint64) {
                if (received > limit) {
                    *stopped = QStringLiteral("The release manifest is too large");
                    reply->abort();
                }
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, stopped, done = std::move(done)] {
        reply->deleteLater();
        // Comes first: the reply's own error would say just that the request was cancelled.
        if (!stopped->isEmpty())
            return done(Failure{*stopped});
        if (reply->error() != QNetworkReply::NoError)
            return done(Failure{networkFailure(reply)});
        const int status = statusOf(reply);
        // 204 is the server's way of saying there is no update; it has no body to read.
        if (status == 204)
            return done(std::optional<AvailableUpdate>());
        if (status != 200)
            return done(Failure{QStringLiteral("The update server answered %1").arg(status)});
        UpdateRules::Reading reading;
        reading.target = m_config.target;
        reading.currentVersion = m_config.currentVersion;
        // The folder may hold a newer version than the one running, so it is asked at the time of
        // the answer.
        reading.highestInstalled = m_install ? m_install->highestVersion() : QString();
        reading.packaged = !m_install;
        reading.defaultPage = m_config.defaultPage;
        done(UpdateRules::readManifest(reply->readAll(), reading));
    });
}

void Updater::downloadAndInstall(const AvailableUpdate& update,
                                 std::function<void(const DownloadEvent&)> onEvent,
                                 std::function<void(Result<void>)> done)
{
    // These refusals come before the flag is set and the request is made, so there is nothing to
    // undo; `done` is called before this function returns.
    if (!m_install)
        return done(Failure{QStringLiteral("This Orvan is updated by its package manager")});
    if (m_installing)
        return done(Failure{QStringLiteral("An update is already being installed")});
    // Checked again because the update comes from the caller. An offer read for a packaged install
    // has no address and stops here.
    if (!UpdateRules::isAllowedAddress(update.url))
        return done(Failure{QStringLiteral("The release's address is not https")});
    const auto version = UpdateRules::Version::parse(update.version);
    if (!version)
        return done(Failure{QStringLiteral("The release's version is not valid")});
    // Asked again, as the folder can have changed since the check. The dereference relies on
    // highestVersion() giving either nothing or a version that parses.
    if (const QString highest = m_install->highestVersion();
        !highest.isEmpty() &&
        UpdateRules::compare(*version, *UpdateRules::Version::parse(highest)) <= 0)
        return done(Failure{QStringLiteral("Version %1 is not newer than the installed %2")
                                .arg(version->text, highest)});
    if (!QDir().mkpath(m_install->downloads()))
        return done(Failure{QStringLiteral("Cannot write to %1").arg(m_install->downloads())});

    // Uses the parsed text, which holds just letters, digits, dots and hyphens, so a version
    // cannot lead the path out of the downloads folder.
    const QString path =
        m_install->downloads() + QStringLiteral("/orvan-%1.download").arg(version->text);
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return done(
            Failure{QStringLiteral("Cannot save the download: %1").arg(file->errorString())});

    // Set after the last early return. From here on, a failure in the finished handler or the
    // worker's result clears it.
    m_installing = true;
    struct Progress {
        bool started = false;
        std::optional<qint64> total;
        qint64 received = 0;
    };
    // Shared, because the handlers below run after this function has returned.
    auto progress = std::make_shared<Progress>();
    // Set when the download is stopped on this side: why.
    auto stopped = std::make_shared<QString>();
    QNetworkReply* reply = get(update.url, m_config.downloadDeadlineMs, stopped);
    const qint64 limit = m_config.archiveLimit;
    const auto tooLarge = [reply, stopped, limit] {
        *stopped = QStringLiteral("The release is larger than %1 MB").arg(limit >> 20);
        reply->abort();
    };
    // Both the headers and the first data can get here first, so it acts once. An announced length
    // over the limit stops the transfer before a byte is saved; a missing length leaves `total`
    // empty.
    const auto start = [reply, progress, onEvent, tooLarge, limit] {
        if (progress->started)
            return;
        progress->started = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            progress->total = length.toLongLong();
        if (progress->total && *progress->total > limit)
            return tooLarge();
        onEvent(DownloadEvent{DownloadEvent::Kind::Started, progress->total, 0});
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, start] {
        // Other answers have headers too, but must not be announced as a download.
        if (statusOf(reply) == 200)
            start();
    });
    connect(reply, &QNetworkReply::readyRead, this,
            [reply, file, progress, stopped, start, onEvent, tooLarge, limit] {
                if (statusOf(reply) != 200 || !stopped->isEmpty())
                    return;
                start();
                // start() may just have stopped the transfer for its announced size.
                if (!stopped->isEmpty())
                    return;
                const QByteArray chunk = reply->readAll();
                // Tested before writing, so the file stays within the limit even if no length, or
                // a wrong one, was announced. With a limit of 100 and 90 received, a chunk of 20
                // is refused.
                if (progress->received + chunk.size() > limit)
                    return tooLarge();
                if (file->write(chunk) != chunk.size()) {
                    *stopped =
                        QStringLiteral("Cannot save the download: %1").arg(file->errorString());
                    reply->abort();
                    return;
                }
                progress->received += chunk.size();
                // Carries this chunk's size, not the running total, so the receiver adds them up.
                onEvent(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
            });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, file, progress, stopped, update, onEvent, done = std::move(done), path] {
                reply->deleteLater();
                // The flag is cleared before `done` is called, so `done` may start another
                // attempt.
                const auto fail = [&](const QString& why) {
                    file->close();
                    QFile::remove(path);
                    m_installing = false;
                    done(Failure{why});
                };
                if (!stopped->isEmpty())
                    return fail(*stopped);
                // A server that hangs up early counts as a short download when fewer bytes came
                // than announced, which says more than a connection error would.
                const bool closed = reply->error() == QNetworkReply::NoError ||
                                    reply->error() == QNetworkReply::RemoteHostClosedError;
                if (closed && progress->total && progress->received < *progress->total)
                    return fail(QStringLiteral("The download was cut short"));
                if (reply->error() != QNetworkReply::NoError)
                    return fail(networkFailure(reply));
                if (const int status = statusOf(reply); status != 200)
                    return fail(QStringLiteral("The update server answered %1").arg(status));
                // Too few bytes were caught above, so what is left here is more than announced.
                if (progress->total && progress->received != *progress->total)
                    return fail(QStringLiteral("The download was cut short"));
                // QFile buffers its writes, so a full disk may show up only now. The file is then
                // closed before the worker opens it.
                if (!file->flush()) {
                    return fail(
                        QStringLiteral("Cannot save the download: %1").arg(file->errorString()));
                }
                file->close();
                // Says that the bytes have arrived; `done` tells later whether the install worked.
                onEvent(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
                finishInstall(update, path, done);
            });
}

void Updater::finishInstall(const AvailableUpdate& update, const QString& download,
                            std::function<void(Result<void>)> done)
{
    // Checking and unpacking a large archive takes a while: off the window's thread.
    QPointer<Updater> self(this);
    // The worker gets copies and does not touch the Updater, which may be destroyed while it runs.
    // The caller has already made sure that there is a folder and that the version parses.
    const InstallFolder install = *m_install;
    const QString key = m_config.publicKey;
    const QString target = m_config.target;
    const int versionCheckMs = m_config.versionCheckTimeoutMs;
    const QString version = UpdateRules::Version::parse(update.version)->text;
    const QString signatureText = update.signature;
    QThreadPool::globalInstance()->start([=] {
        // An early return from these steps comes before `current` is switched, so the version in
        // use stays.
        const auto work = [&]() -> Result<void> {
            const auto publicKey = Minisign::PublicKey::parse(key);
            if (!publicKey)
                return Failure{publicKey.error()};
            const auto signature = Minisign::Signature::parse(signatureText);
            if (!signature)
                return Failure{signature.error()};
            // Nothing is unpacked before the signature holds, and it holds for this release
            // only: a signed archive of an older release or of another platform is refused.
            const auto verified =
                Minisign::verifyFile(download, signature.value(), publicKey.value());
            if (!verified)
                return Failure{verified.error()};
            if (auto meant = UpdateRules::checkTrustedComment(verified.value(), version, target);
                !meant)
                return meant;
            if (auto added = install.addVersion(version, download); !added)
                return added;
            // A version that fails its trial start is taken out again; left in the folder, it
            // could count as the highest installed and block another attempt.
            if (auto starts = install.checkStarts(version, versionCheckMs); !starts) {
                install.removeVersion(version);
                return starts;
            }
            // Comes last, after the signature, the comment and the trial start have passed.
            return install.makeCurrent(version);
        };
        Result<void> result = work();
        // Done for success and failure alike, and before the result is posted: a new attempt begun
        // from `done` may write to the same path.
        QFile::remove(download);
        // Posted to the application object, not to the Updater, so `done` runs on the main thread
        // even if the Updater is gone by then.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, result, done] {
                if (self)
                    self->m_installing = false;
                done(result);
            },
            Qt::QueuedConnection);
    });
}

// Starts nothing itself: it records the program to run and leaves the quitting to whoever handles
// the signal.
Result<void> Updater::restart()
{
    if (!m_install)
        return Failure{QStringLiteral("This Orvan is updated by its package manager")};
    const QString program = m_install->program();
    // Also false when the file does not exist, so the app is not asked to quit with nothing to
    // start.
    if (!QFileInfo(program).isExecutable())
        return Failure{QStringLiteral("The installed app is missing: %1").arg(program)};
    // Set before the signal, so a directly connected handler already finds it.
    m_relaunch = program;
    Q_EMIT restartRequested();
    return {};
}
