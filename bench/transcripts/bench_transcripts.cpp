// The CLI's transcripts through the real sidecar: listing 1,000 of them (about 1 GB in all, one of
// them 100 MB), and the first page of the 100 MB one, with the bytes the sidecar read for each. For
// scale, reading every byte of the same files in the same run, which is what a reader of whole
// files would cost at least. The files are fresh, so both come from the page cache.
//
// Run by hand: build-rel/bench/transcripts/bench_transcripts
#include "bench/BenchClock.h"
#include "bench/transcripts/GeneratedTranscripts.h"
#include "common/JsonLines.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace GeneratedTranscripts;

constexpr int Files = 1000;
constexpr qint64 FileSize = 930 * 1024;
constexpr qint64 BigSize = 100 * 1024 * 1024;

double readEveryByte(const QStringList& paths)
{
    QElapsedTimer clock;
    clock.start();
    std::vector<char> buffer(1 << 20);
    for (const QString& path : paths) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        while (file.read(buffer.data(), qint64(buffer.size())) > 0) {
        }
    }
    return double(clock.nsecsElapsed()) / 1e6;
}

// Bytes the process has read so far, files and pipes alike.
qint64 bytesRead(qint64 pid)
{
    QFile io(QStringLiteral("/proc/%1/io").arg(pid));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

// One request and its reply, the only line the sidecar writes meanwhile.
double timed(QProcess& sidecar, const Json& request, Json* reply)
{
    QElapsedTimer clock;
    clock.start();
    sidecar.write(JsonLines::encode(request));
    QByteArray text;
    while (!text.contains('\n')) {
        if (!sidecar.waitForReadyRead(120000))
            return -1;
        text += sidecar.readAllStandardOutput();
    }
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    const auto answer =
        JsonLines::parseObject(std::string_view(text.constData(), size_t(text.indexOf('\n'))));
    if (!answer || !answer->value("success", false))
        return -1;
    *reply = *answer;
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("claude-config"));
    QStringList paths;
    qint64 total = 0;
    if (!writeSet(config, Files, FileSize, BigSize, paths, total))
        return 1;

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("CLAUDE_CONFIG_DIR"), config);
    QProcess sidecar;
    sidecar.setProcessEnvironment(env);
    sidecar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sidecar.start(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"), {});
    if (!sidecar.waitForStarted(10000))
        return 1;

    const int rounds = 5;
    std::vector<double> list, everything, page, wholeBig;
    qint64 listRead = 0, pageRead = 0;
    Json listed, first;
    const Json listRequest{{"type", "transcripts:list"}, {"id", "list"}, {"limit", Files}};
    const Json pageRequest{{"type", "transcripts:read"},
                           {"id", "page"},
                           {"path", paths.front().toStdString()},
                           {"limit", 200}};
    for (int r = 0; r < rounds; ++r) {
        qint64 before = bytesRead(sidecar.processId());
        list.push_back(timed(sidecar, listRequest, &listed));
        listRead = bytesRead(sidecar.processId()) - before;
        everything.push_back(readEveryByte(paths));
        for (int k = 0; k < 3; ++k) {
            before = bytesRead(sidecar.processId());
            page.push_back(timed(sidecar, pageRequest, &first));
            pageRead = bytesRead(sidecar.processId()) - before;
        }
        wholeBig.push_back(readEveryByte({paths.front()}));
    }
    if (listed["transcripts"].size() != size_t(Files) || first["messages"].size() != 200) {
        std::fprintf(stderr, "unexpected replies\n");
        return 1;
    }
    const double listMs = BenchClock::median(list), allMs = BenchClock::median(everything);
    const double pageMs = BenchClock::median(page), bigMs = BenchClock::median(wholeBig);
    std::printf("listing %d transcripts (%.2f GB): median %.1f ms, %.1f MB read; reading every "
                "byte of them: %.1f ms; ratio %.3f\n",
                Files, double(total) / 1e9, listMs, double(listRead) / 1e6, allMs, listMs / allMs);
    std::printf("first page (200 messages) of a %lld MB transcript: median %.1f ms, %.1f MB read; "
                "reading the whole file: %.1f ms; ratio %.3f\n",
                BigSize >> 20, pageMs, double(pageRead) / 1e6, bigMs, pageMs / bigMs);
    sidecar.closeWriteChannel();
    sidecar.waitForFinished(10000);
    return 0;
}
