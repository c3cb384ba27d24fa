// The sidecar's cost on top of the `claude` CLI, run for real against the mock Messages API:
// - how long a streamed text piece takes from the CLI writing it to the sidecar's event (a small
//   tap between the two notes when the CLI's line was handed on);
// - the sidecar's CPU time as a share of the CLI's over a long streamed reply;
// - the sidecar's memory with ten sessions, and how many `claude` processes stay once they idle.
#include "common/JsonLines.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/sessions/SessionMapping.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <map>
#include <unistd.h>
#include <vector>

namespace {

long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

struct CpuTimes {
    double user = 0;
    double system = 0;
    double total() const { return user + system; }
};

// utime and stime of a process, in milliseconds.
CpuTimes cpuTimes(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    const double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    return {f.value(11).toDouble() * tick, f.value(12).toDouble() * tick};
}

double cpuMs(qint64 pid)
{
    return cpuTimes(pid).total();
}

// Time on the CPU of all threads of a process, in milliseconds, from the scheduler's own account
// (exact, where utime and stime are sampled at the clock tick).
double runMs(qint64 pid)
{
    double ns = 0;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(taskDir + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly))
            ns += stat.readAll().split(' ').value(0).toDouble();
    }
    return ns / 1e6;
}

// How many times a process went to sleep and was woken (voluntary context switches, all threads).
double wakeUps(qint64 pid)
{
    double count = 0;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile status(taskDir + QLatin1Char('/') + task + QStringLiteral("/status"));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                count += line.mid(24).trimmed().toDouble();
    }
    return count;
}

double rssMb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return 0;
}

std::vector<qint64> childrenOf(qint64 parent)
{
    std::vector<qint64> out;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray text = stat.readAll();
        const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 1 && f[0] != "Z" && f[1].toLongLong() == parent)
            out.push_back(pid);
    }
    return out;
}

// The mock and the sidecar, read with a time stamp per line as it arrives.
class Rig {
public:
    struct Event {
        long long at;
        Json message;
    };

    bool start(const std::map<QString, QString>& extraEnv)
    {
        for (const char* sub : {"home", "clitmp", "project"})
            QDir(tmp.path()).mkpath(QString::fromLatin1(sub));
        mock.setProgram(QStandardPaths::findExecutable(QStringLiteral("node")));
        mock.setArguments({QStringLiteral(ORVAN_SOURCE_DIR "/tests/support/mockapi/mockapi.mjs")});
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock.start();
        if (!mock.waitForReadyRead(15000))
            return false;
        const QByteArray first = mock.readLine().trimmed();
        if (!first.startsWith("listening "))
            return false;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ANTHROPIC_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(first.mid(10)));
        env.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("test"));
        env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
        env.insert(QStringLiteral("CLAUDE_CODE_MAX_RETRIES"), QStringLiteral("1"));
        env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("CLAUDE_CODE_TMPDIR"), tmp.filePath(QStringLiteral("clitmp")));
        env.insert(QStringLiteral("ORVAN_CLAUDE_PATH"), claude());
        for (const auto& [k, v] : extraEnv)
            env.insert(k, v);
        sidecar.setProcessEnvironment(env);
        sidecar.setProgram(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"));
        sidecar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sidecar.start();
        return sidecar.waitForStarted(10000);
    }

    ~Rig()
    {
        sidecar.closeWriteChannel();
        if (!sidecar.waitForFinished(10000))
            sidecar.kill();
        mock.closeWriteChannel();
        if (!mock.waitForFinished(5000))
            mock.kill();
    }

    static QString claude() { return QStringLiteral(ORVAN_SOURCE_DIR "/node_modules/.bin/claude"); }

    void send(const Json& message) { sidecar.write(JsonLines::encode(message)); }

    // Reads until `done` holds for an event; false on time-out.
    bool readUntil(const std::function<bool(const Json&)>& done, int timeoutMs = 120000)
    {
        const long long deadline = nowNs() + timeoutMs * 1000000LL;
        for (; next < events.size(); ++next)
            if (done(events[next].message))
                return ++next, true;
        while (nowNs() < deadline) {
            if (!sidecar.waitForReadyRead(100))
                continue;
            const long long at = nowNs();
            buffer.append(sidecar.readAllStandardOutput());
            buffer.takeLines([&](const QByteArray& line) {
                if (auto m =
                        JsonLines::parseObject(std::string_view(line.constData(), line.size())))
                    events.push_back({at, std::move(*m)});
            });
            for (; next < events.size(); ++next)
                if (done(events[next].message))
                    return ++next, true;
        }
        return false;
    }

    std::string create(const QString& cwd)
    {
        send(Json{{"type", "session:create"},
                  {"id", "msg-" + std::to_string(++ids)},
                  {"cwd", cwd.toStdString()},
                  {"model", "claude-sonnet-4-5"}});
        std::string id;
        readUntil([&](const Json& m) {
            if (m.value("type", "") != "session:created")
                return false;
            id = m.value("sessionId", "");
            return true;
        });
        return id;
    }

    bool turn(const std::string& id, const std::string& text)
    {
        send(Json{{"type", "session:send_message"},
                  {"id", "msg-" + std::to_string(++ids)},
                  {"sessionId", id},
                  {"message", text}});
        return readUntil([&](const Json& m) {
            return m.value("sessionId", "") == id && m.value("type", "") == "session:status" &&
                   m.value("status", "") == "idle";
        });
    }

    QTemporaryDir tmp;
    QProcess mock;
    QProcess sidecar;
    LineBuffer buffer;
    std::vector<Event> events;
    size_t next = 0;
    int ids = 0;
};

void BM_StreamedReply(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        const QString tapLog = rig.tmp.filePath(QStringLiteral("tap.log"));
        if (!rig.start({{QStringLiteral("ORVAN_CLAUDE_PATH"), QStringLiteral(ORVAN_CLITAP)},
                        {QStringLiteral("ORVAN_TAP_TARGET"), Rig::claude()},
                        {QStringLiteral("ORVAN_TAP_LOG"), tapLog}})) {
            state.SkipWithError("the mock or the sidecar did not start");
            return;
        }
        const std::string id = rig.create(rig.tmp.filePath(QStringLiteral("project")));
        rig.turn(id, "warm up mock:text");

        QFile log(tapLog);
        log.open(QIODevice::ReadOnly);
        const qint64 claudePid = log.readLine().mid(4).trimmed().toLongLong();
        const qint64 sidecarPid = rig.sidecar.processId();
        // The tap does the least any relay of these lines must: wake, read, write. Its CPU is the
        // floor to compare the sidecar with.
        const std::vector<qint64> taps = childrenOf(sidecarPid);
        const qint64 tapPid = taps.size() == 1 ? taps.front() : 0;

        const int chunks = static_cast<int>(state.range(0));
        rig.send(Json{{"type", "session:send_message"},
                      {"id", "msg-x"},
                      {"sessionId", id},
                      {"message", "mock:long chunks=" + std::to_string(chunks) + " delay=1"}});
        rig.readUntil([](const Json& m) { return m.value("type", "") == "session:text_delta"; });
        const size_t firstDelta = rig.next - 1;
        const double sidecarCpu0 = cpuMs(sidecarPid), claudeCpu0 = cpuMs(claudePid),
                     tapCpu0 = tapPid ? cpuMs(tapPid) : 0;
        const double sidecarRun0 = runMs(sidecarPid), claudeRun0 = runMs(claudePid),
                     tapRun0 = tapPid ? runMs(tapPid) : 0;
        const double sidecarWake0 = wakeUps(sidecarPid), tapWake0 = tapPid ? wakeUps(tapPid) : 0;
        const CpuTimes sidecarTimes0 = cpuTimes(sidecarPid), tapTimes0 = cpuTimes(tapPid);
        rig.readUntil([&](const Json& m) {
            return m.value("type", "") == "session:status" && m.value("status", "") == "idle";
        });
        const double sidecarCpu = cpuMs(sidecarPid) - sidecarCpu0;
        const double claudeCpu = cpuMs(claudePid) - claudeCpu0;
        const double tapCpu = tapPid ? cpuMs(tapPid) - tapCpu0 : 0;
        const double sidecarRun = runMs(sidecarPid) - sidecarRun0;
        const double claudeRun = runMs(claudePid) - claudeRun0;
        const double tapRun = tapPid ? runMs(tapPid) - tapRun0 : 0;
        const double sidecarWakes = wakeUps(sidecarPid) - sidecarWake0;
        const double tapWakes = tapPid ? wakeUps(tapPid) - tapWake0 : 0;

        std::map<std::string, long long> handedOn;
        log.seek(0);
        for (const QByteArray& line : log.readAll().split('\n')) {
            const int space = line.indexOf(' ');
            if (space > 0 && !line.startsWith("pid "))
                handedOn[line.mid(space + 1).toStdString()] = line.left(space).toLongLong();
        }
        std::vector<double> delaysUs;
        for (size_t i = firstDelta; i < rig.events.size(); ++i) {
            const Json& m = rig.events[i].message;
            if (m.value("type", "") != "session:text_delta")
                continue;
            const auto tap = handedOn.find(m.value("delta", ""));
            if (tap != handedOn.end())
                delaysUs.push_back((rig.events[i].at - tap->second) / 1000.0);
        }
        std::sort(delaysUs.begin(), delaysUs.end());
        const auto pct = [&](double p) {
            return delaysUs.empty() ? 0.0
                                    : delaysUs[static_cast<size_t>(p * (delaysUs.size() - 1))];
        };
        state.counters["pieces"] = static_cast<double>(delaysUs.size());
        state.counters["delay_p50_us"] = pct(0.50);
        state.counters["delay_p99_us"] = pct(0.99);
        state.counters["delay_max_us"] = pct(1.0);
        state.counters["sidecar_cpu_ms"] = sidecarCpu;
        state.counters["claude_cpu_ms"] = claudeCpu;
        state.counters["cpu_share_pct"] = claudeCpu > 0 ? 100.0 * sidecarCpu / claudeCpu : 0;
        state.counters["tap_cpu_ms"] = tapCpu;
        state.counters["tap_share_pct"] = claudeCpu > 0 ? 100.0 * tapCpu / claudeCpu : 0;
        state.counters["sidecar_run_ms"] = sidecarRun;
        state.counters["claude_run_ms"] = claudeRun;
        state.counters["run_share_pct"] = claudeRun > 0 ? 100.0 * sidecarRun / claudeRun : 0;
        state.counters["tap_run_share_pct"] = claudeRun > 0 ? 100.0 * tapRun / claudeRun : 0;
        // Own work (user) against the kernel's part (waking, reading, writing).
        const CpuTimes sidecarTimes = cpuTimes(sidecarPid), tapTimes = cpuTimes(tapPid);
        state.counters["sidecar_user_ms"] = sidecarTimes.user - sidecarTimes0.user;
        state.counters["sidecar_sys_ms"] = sidecarTimes.system - sidecarTimes0.system;
        state.counters["tap_user_ms"] = tapTimes.user - tapTimes0.user;
        state.counters["tap_sys_ms"] = tapTimes.system - tapTimes0.system;
        state.counters["sidecar_wakeups"] = sidecarWakes;
        state.counters["tap_wakeups"] = tapWakes;
    }
}
BENCHMARK(BM_StreamedReply)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TenSessions(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        if (!rig.start({{QStringLiteral("ORVAN_SESSION_PARK_MS"), QStringLiteral("3000")}})) {
            state.SkipWithError("the mock or the sidecar did not start");
            return;
        }
        const qint64 sidecarPid = rig.sidecar.processId();
        std::vector<std::string> ids;
        for (int i = 0; i < 10; ++i) {
            const QString dir = rig.tmp.filePath(QStringLiteral("project/p%1").arg(i));
            QDir().mkpath(dir);
            ids.push_back(rig.create(dir));
        }
        // Ten sessions opened, none started yet.
        const double rssStart = rssMb(sidecarPid);
        for (const std::string& id : ids)
            rig.send(Json{{"type", "session:send_message"},
                          {"id", "m"},
                          {"sessionId", id},
                          {"message", "mock:text"}});
        int idle = 0;
        rig.readUntil([&](const Json& m) {
            return m.value("type", "") == "session:status" && m.value("status", "") == "idle" &&
                   ++idle == 10;
        });
        const std::vector<qint64> busy = childrenOf(sidecarPid);
        double claudeRss = 0;
        for (qint64 pid : busy)
            claudeRss += rssMb(pid);
        state.counters["sidecar_rss_opened_mb"] = rssStart;
        state.counters["sidecar_rss_10_sessions_mb"] = rssMb(sidecarPid);
        state.counters["claude_processes_after_turns"] = static_cast<double>(busy.size());
        state.counters["claude_rss_total_mb"] = claudeRss;
        // Parked after three idle seconds; give them time to exit.
        size_t left = busy.size();
        for (int i = 0; i < 300 && left > 0; ++i) {
            QThread::msleep(100);
            left = childrenOf(sidecarPid).size();
        }
        state.counters["claude_processes_parked"] = static_cast<double>(left);
        state.counters["sidecar_rss_parked_mb"] = rssMb(sidecarPid);
    }
}
BENCHMARK(BM_TenSessions)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The sidecar's own work for one streamed piece, without the wake-up that brings the line in:
// a document per line and its debug copy encoded again, in two writes (0, as it was), against a
// quick scan, the line's text spliced into its debug copy and one write (1, as it is).
void BM_LineWork(benchmark::State& state)
{
    const bool quick = state.range(0) == 1;
    int in[2];
    if (::pipe(in) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    const int devNull = ::open("/dev/null", O_WRONLY);
    const std::string id = "984acb11-9447-43ec-a127-cada599ca06a";
    const std::string uuid = "07ce2785-9826-4ff6-92cd-75ab1674c906";
    // A text piece as the pinned CLI writes it.
    const std::string line =
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"w00001 "}},"session_id":"984acb11-9447-43ec-a127-cada599ca06a","parent_tool_use_id":null,"uuid":"c9d6f9b4-af16-45b7-9694-fbff8066c313","api_message_id":"msg_mock_259f000002"})";
    {
        SidecarServer server;
        server.start(in[0], devNull);
        SessionMapping::StreamEvent scanned;
        const auto delta = [&](const std::string& text) {
            return Json{
                {"type", "session:text_delta"}, {"sessionId", id}, {"uuid", uuid}, {"delta", text}};
        };
        for (auto _ : state) {
            if (quick) {
                const SidecarServer::Batch batch(server);
                SessionMapping::scanStreamEvent(line, scanned);
                server.send(delta(scanned.deltaText));
                server.sendWithRawField(Json{{"type", "session:debug"},
                                             {"sessionId", id},
                                             {"direction", "receive"},
                                             {"timestamp", 1797346722202LL}},
                                        "data", line);
            } else {
                auto parsed = JsonLines::parseObject(line);
                server.send(delta(SessionMapping::streamEvent(*parsed).deltaText));
                server.send(Json{{"type", "session:debug"},
                                 {"sessionId", id},
                                 {"direction", "receive"},
                                 {"timestamp", 1797346722202LL},
                                 {"data", std::move(*parsed)}});
            }
        }
    }
    ::close(in[0]);
    ::close(in[1]);
    ::close(devNull);
}
BENCHMARK(BM_LineWork)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The sidecar's server needs an application object for its input notifier.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
