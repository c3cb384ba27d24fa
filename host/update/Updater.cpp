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

namespace {

int statusOf(QNetworkReply* reply);

QString networkFailure(QNetworkReply* reply)
{
    if (reply->error() == QNetworkReply::InsecureRedirectError)
        return QStringLiteral("The update server sent the request to an address that is not https");
    if (const int status = statusOf(reply); status >= 300)
        return QStringLiteral("The update server answered %1").arg(status);
    switch (reply->error()) {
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

Updater::Updater(UpdaterConfig config, InstallFolder install, QObject* parent)
    : QObject(parent)
    , m_config(std::move(config))
    , m_install(std::move(install))
{
}

Updater::~Updater() = default;

QNetworkReply* Updater::get(const QUrl& url)
{
    // Made on first use: start-up pays nothing for the network or TLS.
    if (!m_network)
        m_network = std::make_unique<QNetworkAccessManager>();
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setMaximumRedirectsAllowed(5);
    request.setTransferTimeout(m_config.stallTimeoutMs);
    request.setHeader(QNetworkRequest::UserAgentHeader,
                      QStringLiteral("Orvan/%1").arg(m_config.currentVersion));
    if (!m_config.trusted.isEmpty()) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificates(m_config.trusted);
        request.setSslConfiguration(tls);
    }
    return m_network->get(request);
}

void Updater::check(std::function<void(Result<std::optional<AvailableUpdate>>)> done)
{
    if (!UpdateRules::isAllowedAddress(m_config.endpoint))
        return done(Failure{QStringLiteral("The update address is not https")});
    QNetworkReply* reply = get(m_config.endpoint);
    const qint64 limit = m_config.manifestLimit;
    connect(reply, &QNetworkReply::downloadProgress, reply,
            [reply, limit](qint64 received, qint64) {
                if (received > limit)
                    reply->abort();
            });
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        reply->deleteLater();
        if (reply->error() != QNetworkReply::NoError)
            return done(Failure{networkFailure(reply)});
        const int status = statusOf(reply);
        if (status == 204)
            return done(std::optional<AvailableUpdate>());
        if (status != 200)
            return done(Failure{QStringLiteral("The update server answered %1").arg(status)});
        done(UpdateRules::readManifest(reply->readAll(), m_config.target, m_config.currentVersion));
    });
}

void Updater::downloadAndInstall(const AvailableUpdate& update,
                                 std::function<void(const DownloadEvent&)> onEvent,
                                 std::function<void(Result<void>)> done)
{
    if (m_installing)
        return done(Failure{QStringLiteral("An update is already being installed")});
    if (!UpdateRules::isAllowedAddress(update.url))
        return done(Failure{QStringLiteral("The release's address is not https")});
    const auto version = UpdateRules::Version::parse(update.version);
    if (!version)
        return done(Failure{QStringLiteral("The release's version is not valid")});
    if (!QDir().mkpath(m_install.downloads()))
        return done(Failure{QStringLiteral("Cannot write to %1").arg(m_install.downloads())});

    const QString path =
        m_install.downloads() + QStringLiteral("/orvan-%1.download").arg(version->text);
    auto file = std::make_shared<QFile>(path);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return done(
            Failure{QStringLiteral("Cannot save the download: %1").arg(file->errorString())});

    m_installing = true;
    QNetworkReply* reply = get(update.url);
    struct Progress {
        bool started = false;
        std::optional<qint64> total;
        qint64 received = 0;
        QString failure; // set when the download is stopped on this side
    };
    auto progress = std::make_shared<Progress>();
    const auto start = [reply, progress, onEvent] {
        if (progress->started)
            return;
        progress->started = true;
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            progress->total = length.toLongLong();
        onEvent(DownloadEvent{DownloadEvent::Kind::Started, progress->total, 0});
    };
    connect(reply, &QNetworkReply::metaDataChanged, this, [reply, start] {
        if (statusOf(reply) == 200)
            start();
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, file, progress, start, onEvent] {
        if (statusOf(reply) != 200 || !progress->failure.isEmpty())
            return;
        start();
        const QByteArray chunk = reply->readAll();
        if (file->write(chunk) != chunk.size()) {
            progress->failure =
                QStringLiteral("Cannot save the download: %1").arg(file->errorString());
            reply->abort();
            return;
        }
        progress->received += chunk.size();
        onEvent(DownloadEvent{DownloadEvent::Kind::Progress, std::nullopt, chunk.size()});
    });
    connect(reply, &QNetworkReply::finished, this,
            [this, reply, file, progress, update, onEvent, done = std::move(done), path] {
                reply->deleteLater();
                const auto fail = [&](const QString& why) {
                    file->close();
                    QFile::remove(path);
                    m_installing = false;
                    done(Failure{why});
                };
                if (!progress->failure.isEmpty())
                    return fail(progress->failure);
                const bool closed = reply->error() == QNetworkReply::NoError ||
                                    reply->error() == QNetworkReply::RemoteHostClosedError;
                if (closed && progress->total && progress->received < *progress->total)
                    return fail(QStringLiteral("The download was cut short"));
                if (reply->error() != QNetworkReply::NoError)
                    return fail(networkFailure(reply));
                if (const int status = statusOf(reply); status != 200)
                    return fail(QStringLiteral("The update server answered %1").arg(status));
                if (progress->total && progress->received != *progress->total)
                    return fail(QStringLiteral("The download was cut short"));
                if (!file->flush()) {
                    return fail(
                        QStringLiteral("Cannot save the download: %1").arg(file->errorString()));
                }
                file->close();
                onEvent(DownloadEvent{DownloadEvent::Kind::Finished, std::nullopt, 0});
                finishInstall(update, path, done);
            });
}

void Updater::finishInstall(const AvailableUpdate& update, const QString& download,
                            std::function<void(Result<void>)> done)
{
    // Checking and unpacking a large archive takes a while: off the window's thread.
    QPointer<Updater> self(this);
    const InstallFolder install = m_install;
    const QString key = m_config.publicKey;
    const QString version = UpdateRules::Version::parse(update.version)->text;
    const QString signatureText = update.signature;
    QThreadPool::globalInstance()->start([=] {
        const auto work = [&]() -> Result<void> {
            const auto publicKey = Minisign::PublicKey::parse(key);
            if (!publicKey)
                return Failure{publicKey.error()};
            const auto signature = Minisign::Signature::parse(signatureText);
            if (!signature)
                return Failure{signature.error()};
            // Nothing is unpacked before the signature holds.
            if (auto verified =
                    Minisign::verifyFile(download, signature.value(), publicKey.value());
                !verified)
                return Failure{verified.error()};
            if (auto added = install.addVersion(version, download); !added)
                return added;
            return install.makeCurrent(version);
        };
        Result<void> result = work();
        QFile::remove(download);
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

Result<void> Updater::restart()
{
    const QString program = m_install.program();
    if (!QFileInfo(program).isExecutable())
        return Failure{QStringLiteral("The installed app is missing: %1").arg(program)};
    m_relaunch = program;
    Q_EMIT restartRequested();
    return {};
}
