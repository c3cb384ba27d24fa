// Installing a 100 MB release: checking its minisign signature and unpacking it, against a plain
// SHA-512 of the same file in the same run, and how much the process's memory grows meanwhile;
// what running the new version once (--version) before making it current adds to that.
// Then the app's start to its first workspace frame with and without the update check, and what
// the check itself costs the window's thread when it runs, 3 s later.
//
// Run by hand: QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software build-rel/bin/bench_update
#include "bench/AppStart.h"
#include "bench/BenchClock.h"
#include "host/Application.h"
#include "host/update/ArchiveUnpacker.h"
#include "host/update/InstallFolder.h"
#include "host/update/Minisign.h"
#include "host/update/UpdateFixtures.h"
#include "host/update/UpdateRules.h"
#include "ui/storage/AppConfig.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <malloc.h>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

using namespace UpdateFixtures;
using AppStart::startToWorkspaceMs;
using AppStart::statusKb;

namespace {

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

double sha512Ms(const QString& path)
{
    QElapsedTimer clock;
    clock.start();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    QCryptographicHash hash(QCryptographicHash::Sha512);
    QByteArray chunk(1 << 20, Qt::Uninitialized);
    for (qint64 got; (got = file.read(chunk.data(), chunk.size())) > 0;)
        hash.addData(QByteArrayView(chunk.constData(), got));
    volatile auto sink = hash.result().size();
    (void)sink;
    return double(clock.nsecsElapsed()) / 1e6;
}

double installMs(const QString& archive, const Minisign::Signature& signature,
                 const Minisign::PublicKey& key, const QString& into)
{
    QElapsedTimer clock;
    clock.start();
    if (!Minisign::verifyFile(archive, signature, key) || !ArchiveUnpacker::unpack(archive, into))
        return -1;
    return double(clock.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("HOME", dir.filePath("home").toUtf8());
    qputenv("XDG_DATA_HOME", dir.filePath("data").toUtf8());
    qputenv("XDG_CONFIG_HOME", dir.filePath("config").toUtf8());

    // A release with 100 MB that does not compress.
    const QString archive = dir.filePath("orvan-1.1.0.tar.gz");
    {
        QList<Entry> entries = release("1.1.0");
        QByteArray payload(100 << 20, Qt::Uninitialized);
        quint64 x = 88172645463325252ull;
        for (qsizetype i = 0; i + 8 <= payload.size(); i += 8) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            std::memcpy(payload.data() + i, &x, 8);
        }
        entries << Entry{"orvan-1.1.0/share/payload", Entry::File, payload};
        if (!writeArchive(archive, entries))
            return 1;
    }
    const Key key = Key::make(dir.path(), "release");
    const auto signature = Minisign::Signature::parse(key.sign(archive));
    const auto publicKey = Minisign::PublicKey::parse(key.setting());
    if (!signature || !publicKey)
        return 1;
    malloc_trim(0);

    std::vector<double> plain, installed;
    qint64 growthKb = 0;
    for (int run = 0; run < 5; ++run) {
        plain.push_back(sha512Ms(archive));
        const QString into = dir.filePath(QStringLiteral("into%1").arg(run));
        QDir().mkpath(into);
        const qint64 before = statusKb("VmRSS:");
        resetPeak();
        installed.push_back(installMs(archive, signature.value(), publicKey.value(), into));
        growthKb = std::max(growthKb, statusKb("VmHWM:") - before);
        QDir(into).removeRecursively();
    }
    const double p = BenchClock::median(plain);
    const double i = BenchClock::median(installed);
    std::printf("archive %.1f MB\n", double(QFileInfo(archive).size()) / (1 << 20));
    std::printf("SHA-512 of the file:        median %8.1f ms\n", p);
    std::printf("verify + unpack (prehashed): median %8.1f ms  (%.2f x the digest)\n", i, i / p);
    std::printf("memory growth while installing: %.1f MB (peak over the resident size before)\n",
                double(growthKb) / 1024.0);

    // Before a version is made current it is run once with --version: what that adds to
    // installing, with this build's app as the new version.
    const InstallFolder tried(dir.filePath("tried"));
    const QString version = QString::fromLatin1(AppConfig::version);
    QDir().mkpath(tried.versionFolder(version) + "/bin");
    if (!QFile::copy(QCoreApplication::applicationDirPath() + "/orvan",
                     tried.versionFolder(version) + "/bin/orvan"))
        return 1;
    std::vector<double> answers;
    for (int run = 0; run < 7; ++run) {
        QElapsedTimer clock;
        clock.start();
        if (auto starts = tried.checkStarts(version, 15000); !starts) {
            std::fprintf(stderr, "%s\n", qPrintable(starts.error()));
            return 1;
        }
        answers.push_back(double(clock.nsecsElapsed()) / 1e6);
    }
    const double v = BenchClock::median(answers);
    std::printf("running the new version once (--version): median %6.1f ms  (%.1f%% of verify + "
                "unpack)\n",
                v, v / i * 100.0);

    // Start-up: an install of this build checking a server that would answer after the check's
    // wait, against the same build with no updater at all.
    const InstallFolder install(dir.filePath("install"));
    QDir().mkpath(install.versionFolder("1.0.0") + "/bin");
    QFile::copy(QCoreApplication::applicationFilePath(),
                install.versionFolder("1.0.0") + "/bin/orvan");
    if (!install.makeCurrent("1.0.0"))
        return 1;
    UpdaterConfig config;
    config.endpoint = QUrl(QStringLiteral("https://127.0.0.1:9/update.json"));
    config.publicKey = key.setting();
    config.currentVersion = QStringLiteral("1.0.0");
    config.target = UpdateRules::currentTarget();
    const AppInstance::Options withCheck{install.versionFolder("1.0.0") + "/bin", config};
    std::vector<double> without, with;
    startToWorkspaceMs({}); // the first start compiles what later ones find ready
    for (int run = 0; run < 7; ++run) {
        without.push_back(startToWorkspaceMs({}));
        with.push_back(startToWorkspaceMs(withCheck));
    }
    const double a = BenchClock::median(without);
    const double b = BenchClock::median(with);
    std::printf("start to workspace frame, no update check: median %7.1f ms\n", a);
    std::printf("start to workspace frame, update check:    median %7.1f ms  (%.2f x)\n", b, b / a);

    // The check itself, when it comes: what it costs the window's thread to send it.
    std::vector<double> checks;
    for (int run = 0; run < 5; ++run) {
        Updater updater(config, install);
        bool answered = false;
        const double cpu = BenchClock::threadCpuMs();
        updater.check([&](auto) { answered = true; });
        checks.push_back(BenchClock::threadCpuMs() - cpu);
        if (!QTest::qWaitFor([&] { return answered; }, 10000))
            return 1;
    }
    std::printf("sending the check (window thread CPU): median %.2f ms\n",
                BenchClock::median(checks));
    return 0;
}
