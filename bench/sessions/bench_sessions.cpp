// The sidecar's cost on top of the `claude` CLI, run for real against the mock Messages API:
// - how long a streamed text piece takes from the CLI writing it to the sidecar's event (a small
//   tap between the two notes when the CLI's line was handed on);
// - the sidecar's CPU time as a share of the CLI's over a long streamed reply;
// - the sidecar's memory with ten sessions, and how many `claude` processes stay once they idle.
#include "common/ClaudeLocator.h"
#include "common/JsonLines.h"
#include "sidecar/SidecarServer.h"
#include "sidecar/sessions/SessionMapping.h"
#include "tests/support/Processes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// What went wrong in the runs; any of it makes the program fail.
std::vector<std::string> g_failures;

// Marks the run as failed: a figure measured on a broken rig would be read as a real one.
void fail(benchmark::State& state, const std::string& what)
{
    // SkipWithError ends the measuring but does not change the program's exit code, so the text is
    // also kept for main. The caller still has to return by itself.
    g_failures.push_back(what);
    state.SkipWithError(what.c_str());
}

// The `claude` CLI to measure: the one ORVAN_CLAUDE_PATH names, else the pinned one of this tree,
// else the one the sidecar would find; or why there is none that runs.
Result<QString> findClaude()
{
    // A copy of the environment: the pinned path is put into it for the search alone and does not
    // reach this process's own variables.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString pinned = QStringLiteral(ORVAN_SOURCE_DIR "/node_modules/.bin/claude");
    if (!env.contains(QLatin1String(ClaudeLocator::OverrideVariable)) &&
        QFileInfo(pinned).isExecutable())
        env.insert(QLatin1String(ClaudeLocator::OverrideVariable), pinned);
    const Result<QString> found = ClaudeLocator::find(env);
    if (!found)
        return found;
    // A trial run shows that the program found really starts. Failing to start, hanging and a bad
    // exit each get their own text, so the cause can be read from the message.
    QProcess version;
    version.start(found.value(), {QStringLiteral("--version")});
    if (!version.waitForStarted(10000))
        return Failure{QStringLiteral("%1 could not be started: %2")
                           .arg(found.value(), version.errorString())};
    if (!version.waitForFinished(30000)) {
        // The killed process is waited for, so that it is gone before its QProcess is destroyed.
        version.kill();
        version.waitForFinished();
        return Failure{QStringLiteral("%1 --version did not answer").arg(found.value())};
    }
    // A crash counts as a failure as well as a non-zero code. What the program wrote to its error
    // output is added after a colon, if there is any.
    if (version.exitStatus() != QProcess::NormalExit || version.exitCode() != 0) {
        const QString said = QString::fromUtf8(version.readAllStandardError().trimmed());
        return Failure{QStringLiteral("%1 --version failed (exit %2)%3")
                           .arg(found.value())
                           .arg(version.exitCode())
                           .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said)};
    }
    return found;
}

// Looked for once, by the first run that needs it.
const Result<QString>& claudeCli()
{
    // The static keeps the first outcome, a failure included, so the trial run is not repeated for
    // later rigs.
    static const Result<QString> cli = findClaude();
    return cli;
}

// These stamps are compared with the ones in the tap's log, so both must come from the same clock.
// On Linux the steady clock is shared by all processes.
long long nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Both in milliseconds. The zero defaults are also what a process that cannot be read gives.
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
    // The name in parentheses may itself hold spaces or brackets, so the line is cut after the
    // last bracket: "12 (a b) S 1" leaves "S 1", with the state at index 0.
    const QByteArray text = stat.readAll();
    const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
    // After the name: state(0) ppid(1) ... utime(11) stime(12).
    const double tick = 1000.0 / static_cast<double>(::sysconf(_SC_CLK_TCK));
    // With 100 ticks per second one tick is 10 ms, so 37 ticks give 370 ms. A missing field counts
    // as 0.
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
    // The first number in a thread's schedstat is its time on the CPU in nanoseconds. The sum
    // covers the threads that exist at the moment of the call.
    double ns = 0;
    const QString taskDir = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString& task : QDir(taskDir).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // A thread may end between the listing and the opening; its file then fails to open and it
        // adds nothing.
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
        // Matching from the start of the line keeps out "nonvoluntary_ctxt_switches:". The 24 is
        // the length of the matched label, so what is left is the number.
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("voluntary_ctxt_switches:"))
                count += line.mid(24).trimmed().toDouble();
    }
    return count;
}

// Resident memory in megabytes, or 0 when the process is gone. The kernel gives it in kB: "VmRSS:
// 51200 kB" becomes 50.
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

// Direct children alone; a process started by one of them has another parent and is not in the
// list.
std::vector<qint64> childrenOf(qint64 parent)
{
    std::vector<qint64> out;
    for (const Processes::Live& p : Processes::live())
        if (p.parent == parent)
            out.push_back(p.pid);
    return out;
}

// The mock and the sidecar, read with a time stamp per line as it arrives.
class Rig {
public:
    // The stamp in nanoseconds belongs to the read that completed the line, so lines that came in
    // one read share it.
    struct Event {
        long long at;
        Json message;
    };

    // Starts the mock and the sidecar; an empty text means success.
    std::string start(const std::map<QString, QString>& extraEnv)
    {
        // The steps follow what they need from each other: the mock has to be up before the
        // sidecar, because its port goes into the sidecar's environment. The first failure ends
        // the start, and the destructor then cleans up whatever is running.
        if (!claudeCli())
            return "no claude CLI to measure: " + claudeCli().error().toStdString();
        if (!tmp.isValid())
            return "no temporary folder";
        for (const char* sub : {"home", "clitmp", "project"})
            QDir(tmp.path()).mkpath(QString::fromLatin1(sub));
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        if (node.isEmpty())
            return "node is not installed, so the mock Messages API cannot run";
        mock.setProgram(node);
        mock.setArguments({QStringLiteral(ORVAN_SOURCE_DIR "/tests/support/mockapi/mockapi.mjs")});
        // The error output goes straight to the terminal, while the standard output stays free for
        // the line read below.
        mock.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        mock.start();
        if (!mock.waitForReadyRead(15000))
            return "the mock Messages API did not start";
        const QByteArray first = mock.readLine().trimmed();
        // The mock's first line carries its port: from "listening 40123" the part after the ten
        // leading characters, "40123", goes into the base address.
        if (!first.startsWith("listening "))
            return "the mock Messages API said " + first.toStdString();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("ANTHROPIC_BASE_URL"),
                   QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(first.mid(10)));
        env.insert(QStringLiteral("ANTHROPIC_API_KEY"), QStringLiteral("test"));
        env.insert(QStringLiteral("CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC"), QStringLiteral("1"));
        env.insert(QStringLiteral("CLAUDE_CODE_MAX_RETRIES"), QStringLiteral("1"));
        // Whatever the CLI reads or writes under the home folder stays inside the temporary
        // folder, apart from the user's own settings.
        env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
        env.insert(QStringLiteral("CLAUDE_CODE_TMPDIR"), tmp.filePath(QStringLiteral("clitmp")));
        env.insert(QStringLiteral("ORVAN_CLAUDE_PATH"), claude());
        // These go in last, so a caller can replace a value set above; BM_StreamedReply puts the
        // tap in the place of the CLI this way.
        for (const auto& [k, v] : extraEnv)
            env.insert(k, v);
        sidecar.setProcessEnvironment(env);
        sidecar.setProgram(QStringLiteral(ORVAN_BIN_DIR "/orvan-sidecar"));
        sidecar.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sidecar.start();
        if (!sidecar.waitForStarted(10000))
            return "the sidecar did not start: " + sidecar.errorString().toStdString();
        return std::string();
    }

    // Closing a process's input asks it to finish, and kill is the last resort after the time
    // limit. The sidecar goes first, so the mock still answers while the sessions wind down.
    ~Rig()
    {
        sidecar.closeWriteChannel();
        if (!sidecar.waitForFinished(10000))
            sidecar.kill();
        mock.closeWriteChannel();
        if (!mock.waitForFinished(5000))
            mock.kill();
    }

    // Empty when there is none; start() then says why.
    static QString claude() { return claudeCli() ? claudeCli().value() : QString(); }

    // The bytes are only queued here; they go out while readUntil waits for output. A send
    // therefore needs a read after it to take effect.
    void send(const Json& message) { sidecar.write(JsonLines::encode(message)); }

    // Reads until `done` holds for an event; false on time-out.
    bool readUntil(const std::function<bool(const Json&)>& done, int timeoutMs = 120000)
    {
        const long long deadline = nowNs() + timeoutMs * 1000000LL;
        // One read can bring more events than the last call looked at, so those left over are
        // checked before waiting for new ones. On a match next moves past it, so an event is shown
        // to a predicate just once over all calls.
        for (; next < events.size(); ++next)
            if (done(events[next].message))
                return ++next, true;
        while (nowNs() < deadline) {
            // Waiting in slices of 100 ms lets the loop check the deadline even when the sidecar
            // stays silent.
            if (!sidecar.waitForReadyRead(100))
                continue;
            // Taken before the lines are split and parsed, so this program's own work on them does
            // not count as delay.
            const long long at = nowNs();
            buffer.append(sidecar.readAllStandardOutput());
            buffer.takeLines([&](const QByteArray& line) {
                // A line that does not parse as a JSON object is left out of the events.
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

    // The new session's id, or empty with `error` set.
    std::string create(const QString& cwd)
    {
        // Shares its counter with turn, so ids do not repeat within a rig: msg-1, msg-2 and so on.
        const std::string request = "msg-" + std::to_string(++ids);
        send(Json{{"type", "session:create"},
                  {"id", request},
                  {"cwd", cwd.toStdString()},
                  {"model", "claude-sonnet-4-5"}});
        std::string id;
        const bool answered = readUntil([&](const Json& m) {
            // Events that are not the answer to this request are passed over.
            if (m.value("id", "") != request)
                return false;
            // An answer without a session id is a refusal. It ends the reading as well, with the
            // whole answer kept as the error text.
            id = m.value("sessionId", "");
            if (id.empty())
                error = "session:create failed: " + m.dump();
            return true;
        });
        if (!answered)
            error = "session:create had no answer";
        return id;
    }

    // Reads until every one of `sessions` is idle; false, with `error` set, when one errs.
    bool settle(std::set<std::string> sessions, int timeoutMs = 120000)
    {
        // The set is this function's own copy and shrinks as sessions go idle. It must not be
        // empty at the start: no event would match, and the call would run into its time-out.
        const bool ended = readUntil(
            [&](const Json& m) {
                const std::string id = m.value("sessionId", "");
                if (!sessions.count(id))
                    return false;
                const std::string type = m.value("type", "");
                // Returning true here just stops the reading; the failed session stays in the set,
                // and that is how the result below tells failure from success.
                if (type == "session:error") {
                    error = "a session failed: " + m.value("error", "");
                    return true;
                }
                if (type != "session:status")
                    return false;
                const std::string status = m.value("status", "");
                if (status == "errored") {
                    error = "a session erred";
                    return true;
                }
                // A session is ticked off at its first idle status, and its later events are
                // ignored while the others are waited for.
                if (status == "idle")
                    sessions.erase(id);
                return sessions.empty();
            },
            timeoutMs);
        if (!ended)
            error = "the sessions did not become idle in time";
        // Reading also ends on an error, so the set has to be empty as well.
        return ended && sessions.empty();
    }

    // Sends one message and blocks until its session is idle again; on false the reason is in
    // error.
    bool turn(const std::string& id, const std::string& text)
    {
        send(Json{{"type", "session:send_message"},
                  {"id", "msg-" + std::to_string(++ids)},
                  {"sessionId", id},
                  {"message", text}});
        return settle({id});
    }

    // Declared before the processes, so it is destroyed after them and the folders they use
    // outlive them.
    QTemporaryDir tmp;
    QProcess mock;
    QProcess sidecar;
    LineBuffer buffer;
    // Kept after they have been looked at, because BM_StreamedReply goes through them again for
    // their time stamps.
    std::vector<Event> events;
    // Index of the first event that no predicate has seen yet.
    size_t next = 0;
    int ids = 0;
    // Why the last step failed.
    std::string error;
};

// A short first turn gets the CLI running, so its start-up stays out of the counters. Then a long
// reply is requested; the processes' running totals are read at its first piece and again once the
// session is idle, and the differences are the cost of streaming. The delays come from matching
// the pieces with the tap's log. The library's own time for the iteration also covers the set-up,
// so the results to read are the counters.
void BM_StreamedReply(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        const QString tapLog = rig.tmp.filePath(QStringLiteral("tap.log"));
        // The sidecar is given the tap as its CLI, and the tap is told the real one. Without a CLI
        // that path is empty, but start checks for this first and returns the reason.
        if (const std::string failed =
                rig.start({{QStringLiteral("ORVAN_CLAUDE_PATH"), QStringLiteral(ORVAN_CLITAP)},
                           {QStringLiteral("ORVAN_TAP_TARGET"), Rig::claude()},
                           {QStringLiteral("ORVAN_TAP_LOG"), tapLog}});
            !failed.empty()) {
            fail(state, failed);
            return;
        }
        const std::string id = rig.create(rig.tmp.filePath(QStringLiteral("project")));
        if (id.empty() || !rig.turn(id, "warm up mock:text")) {
            fail(state, rig.error);
            return;
        }

        // The log opens with a line such as "pid 4711", from which the number after four
        // characters is taken. The file stays open, to be read again after the reply.
        QFile log(tapLog);
        const qint64 claudePid =
            log.open(QIODevice::ReadOnly) ? log.readLine().mid(4).trimmed().toLongLong() : 0;
        if (claudePid <= 0) {
            fail(state, "the tap between the sidecar and claude logged no claude process");
            return;
        }
        const qint64 sidecarPid = rig.sidecar.processId();
        // The tap does the least any relay of these lines must: wake, read, write. Its CPU is the
        // floor to compare the sidecar with.
        const std::vector<qint64> taps = childrenOf(sidecarPid);
        // With exactly one child, that child is the tap. Otherwise the id is 0 and the tap's
        // figures come out as 0.
        const qint64 tapPid = taps.size() == 1 ? taps.front() : 0;

        const int chunks = static_cast<int>(state.range(0));
        rig.send(Json{{"type", "session:send_message"},
                      {"id", "msg-x"},
                      {"sessionId", id},
                      {"message", "mock:long chunks=" + std::to_string(chunks) + " delay=1"}});
        // Starting the measurement at the first piece keeps the request and the wait for the
        // reply's beginning out of the figures.
        if (!rig.readUntil(
                [](const Json& m) { return m.value("type", "") == "session:text_delta"; })) {
            fail(state, "the long reply did not start streaming");
            return;
        }
        // readUntil has already stepped past the matching event, hence the minus one.
        const size_t firstDelta = rig.next - 1;
        // The kernel's counts run from the start of each process, so a first reading is needed to
        // subtract: 900 ms before and 1,150 ms after mean 250 ms for the reply.
        const double sidecarCpu0 = cpuMs(sidecarPid), claudeCpu0 = cpuMs(claudePid),
                     tapCpu0 = tapPid ? cpuMs(tapPid) : 0;
        const double sidecarRun0 = runMs(sidecarPid), claudeRun0 = runMs(claudePid),
                     tapRun0 = tapPid ? runMs(tapPid) : 0;
        const double sidecarWake0 = wakeUps(sidecarPid), tapWake0 = tapPid ? wakeUps(tapPid) : 0;
        const CpuTimes sidecarTimes0 = cpuTimes(sidecarPid), tapTimes0 = cpuTimes(tapPid);
        if (!rig.settle({id})) {
            fail(state, rig.error);
            return;
        }
        // Read again as soon as the session is idle, before the log is gone through.
        const double sidecarCpu = cpuMs(sidecarPid) - sidecarCpu0;
        const double claudeCpu = cpuMs(claudePid) - claudeCpu0;
        const double tapCpu = tapPid ? cpuMs(tapPid) - tapCpu0 : 0;
        const double sidecarRun = runMs(sidecarPid) - sidecarRun0;
        const double claudeRun = runMs(claudePid) - claudeRun0;
        const double tapRun = tapPid ? runMs(tapPid) - tapRun0 : 0;
        const double sidecarWakes = wakeUps(sidecarPid) - sidecarWake0;
        const double tapWakes = tapPid ? wakeUps(tapPid) - tapWake0 : 0;

        std::map<std::string, long long> handedOn;
        // Back to the start: the earlier read took one line, and the tap has written the rest
        // since.
        log.seek(0);
        for (const QByteArray& line : log.readAll().split('\n')) {
            // The split is at the first space, so spaces in the piece survive: "1000500 w00001 "
            // gives the time 1000500 and the key "w00001 ". The key has to equal the delta
            // exactly, and for a repeated text the last time wins.
            const int space = line.indexOf(' ');
            if (space > 0 && !line.startsWith("pid "))
                handedOn[line.mid(space + 1).toStdString()] = line.left(space).toLongLong();
        }
        std::vector<double> delaysUs;
        // Starting at the first piece of the long reply leaves out the warm-up turn's pieces.
        for (size_t i = firstDelta; i < rig.events.size(); ++i) {
            const Json& m = rig.events[i].message;
            if (m.value("type", "") != "session:text_delta")
                continue;
            const auto tap = handedOn.find(m.value("delta", ""));
            // A piece the log does not know is skipped. Nanoseconds become microseconds: a gap of
            // 250,000 counts as 250.
            if (tap != handedOn.end())
                delaysUs.push_back((rig.events[i].at - tap->second) / 1000.0);
        }
        // Without this check, a log that matches nothing would be reported as delays of zero.
        if (delaysUs.empty()) {
            fail(state, "no streamed piece could be matched with the tap's log");
            return;
        }
        // pct picks by position, so the delays have to be in ascending order before it is used.
        std::sort(delaysUs.begin(), delaysUs.end());
        const auto pct = [&](double p) {
            // The position is rounded down: with 5,000 delays p99 is at 0.99 * 4999, so index
            // 4949, and 1.0 gives the last one, the maximum.
            return delaysUs.empty() ? 0.0
                                    : delaysUs[static_cast<size_t>(p * (delaysUs.size() - 1))];
        };
        state.counters["pieces"] = static_cast<double>(delaysUs.size());
        state.counters["delay_p50_us"] = pct(0.50);
        state.counters["delay_p99_us"] = pct(0.99);
        state.counters["delay_max_us"] = pct(1.0);
        state.counters["sidecar_cpu_ms"] = sidecarCpu;
        state.counters["claude_cpu_ms"] = claudeCpu;
        // The CLI's time is the base: 50 ms against 2,000 ms gives 2.5. If no time was measured
        // for the CLI the share is set to 0 instead of dividing by it.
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
// The argument is the number of pieces in the long reply. One iteration is enough, as it already
// holds thousands of samples and starts all the processes anew.
BENCHMARK(BM_StreamedReply)->Arg(5000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Reads memory at three points: with the sessions opened, after a turn in each of them, and once
// their processes have been given time to exit. The short parking time set here keeps that last
// wait brief.
void BM_TenSessions(benchmark::State& state)
{
    for (auto _ : state) {
        Rig rig;
        if (const std::string failed =
                rig.start({{QStringLiteral("ORVAN_SESSION_PARK_MS"), QStringLiteral("3000")}});
            !failed.empty()) {
            fail(state, failed);
            return;
        }
        const qint64 sidecarPid = rig.sidecar.processId();
        std::vector<std::string> ids;
        for (int i = 0; i < 10; ++i) {
            const QString dir = rig.tmp.filePath(QStringLiteral("project/p%1").arg(i));
            QDir().mkpath(dir);
            ids.push_back(rig.create(dir));
            if (ids.back().empty()) {
                fail(state, rig.error);
                return;
            }
        }
        // Ten sessions opened, none started yet.
        const double rssStart = rssMb(sidecarPid);
        // The ten messages are sent without waiting in between. They can share one id because
        // settle goes by the session's id.
        for (const std::string& id : ids)
            rig.send(Json{{"type", "session:send_message"},
                          {"id", "m"},
                          {"sessionId", id},
                          {"message", "mock:text"}});
        if (!rig.settle(std::set<std::string>(ids.begin(), ids.end()))) {
            fail(state, rig.error);
            return;
        }
        // Has to be read right after the turns, before the three idle seconds are over and the
        // processes begin to exit.
        const std::vector<qint64> busy = childrenOf(sidecarPid);
        // Memory that processes share is counted in each of them, so this total can be higher than
        // what they really take together.
        double claudeRss = 0;
        for (qint64 pid : busy)
            claudeRss += rssMb(pid);
        state.counters["sidecar_rss_opened_mb"] = rssStart;
        state.counters["sidecar_rss_10_sessions_mb"] = rssMb(sidecarPid);
        state.counters["claude_processes_after_turns"] = static_cast<double>(busy.size());
        state.counters["claude_rss_total_mb"] = claudeRss;
        // Parked after three idle seconds; give them time to exit.
        size_t left = busy.size();
        // At most 300 waits of 100 ms, so 30 seconds, ending early at zero. If some processes
        // stay, their number ends up in the counter.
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
    // Gives the server an input on which nothing arrives. The write end stays open until after the
    // loop, as closing it would signal the end of the input.
    int in[2];
    if (::pipe(in) != 0) {
        state.SkipWithError("no pipe");
        return;
    }
    // Writes to this device are real system calls but need no reader, so no pipe can fill up and
    // stall the loop.
    const int devNull = ::open("/dev/null", O_WRONLY);
    const std::string id = "984acb11-9447-43ec-a127-cada599ca06a";
    const std::string uuid = "07ce2785-9826-4ff6-92cd-75ab1674c906";
    // A text piece as the pinned CLI writes it.
    const std::string line =
        R"({"type":"stream_event","event":{"type":"content_block_delta","index":0,"delta":{"type":"text_delta","text":"w00001 "}},"session_id":"984acb11-9447-43ec-a127-cada599ca06a","parent_tool_use_id":null,"uuid":"c9d6f9b4-af16-45b7-9694-fbff8066c313","api_message_id":"msg_mock_259f000002"})";
    {
        // The enclosing block ends the server's life before the descriptors it uses are closed.
        SidecarServer server;
        server.start(in[0], devNull);
        // Made once and handed to the scan again for each line.
        SessionMapping::StreamEvent scanned;
        // Both ways send the same small event, so the difference lies in how the line is read and
        // its debug copy made.
        const auto delta = [&](const std::string& text) {
            return Json{
                {"type", "session:text_delta"}, {"sessionId", id}, {"uuid", uuid}, {"delta", text}};
        };
        for (auto _ : state) {
            if (quick) {
                // Lives until the end of this branch, past both sends, which is what lets them go
                // out together.
                const SidecarServer::Batch batch(server);
                SessionMapping::scanStreamEvent(line, scanned);
                server.send(delta(scanned.deltaText));
                // The line is put in as raw text, so it must already be valid JSON; it is not
                // parsed and encoded again.
                server.sendWithRawField(Json{{"type", "session:debug"},
                                             {"sessionId", id},
                                             {"direction", "receive"},
                                             {"timestamp", 1797346722202LL}},
                                        "data", line);
            } else {
                auto parsed = JsonLines::parseObject(line);
                // The text has to be taken out first, because the next send moves the parsed
                // document into the debug copy.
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
// Argument 0 runs the full parse and 1 the quick scan, reported in microseconds per line.
BENCHMARK(BM_LineWork)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    // The sidecar's server needs an application object for its input notifier.
    QCoreApplication app(argc, argv);
    // Takes the library's own options out of the arguments.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The failures are printed together after the results, and the exit code of 1 lets a calling
    // script notice them.
    if (!g_failures.empty()) {
        for (const std::string& failure : g_failures)
            std::fprintf(stderr, "bench_sessions: %s\n", failure.c_str());
        return 1;
    }
    return 0;
}
