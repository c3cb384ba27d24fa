// The state's figures: an action against a deep copy of a large store, the archive search against
// loading every record, the UI thread's share of saving a long session, and the start-up restore.
// Each figure that has a baseline is printed as a ratio against it, measured in the same run.
#include "common/JsonRead.h"
#include "ui/state/AppStore.h"
#include "ui/state/SessionDatabase.h"
#include "ui/state/SessionSaver.h"
#include "ui/state/SessionSql.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <random>

namespace {

// Words of random letters, so that the trigram index sees realistic variety.
class Words {
public:
    // The fixed seed gives the same vocabulary on each run of one build, so figures can be
    // compared between runs. Lengths run from 3 to 10 letters and duplicates are kept. `count`
    // must be above zero if text() is used, because it draws an index from 0 to size - 1.
    explicit Words(int count)
    {
        std::mt19937 rng(7);
        std::uniform_int_distribution<int> length(3, 10), letter(0, 25);
        for (int i = 0; i < count; ++i) {
            QString w;
            for (int n = length(rng); n > 0; --n)
                w += QChar(u'a' + letter(rng));
            m_words << w;
        }
    }
    // Adds whole words until `bytes` is reached, so the text overshoots by up to ten characters
    // and ends in a space. The letters are all a to z, so characters and UTF-8 bytes count the
    // same. The caller's generator moves on, which makes the order of calls part of the data.
    QString text(std::mt19937& rng, int bytes) const
    {
        std::uniform_int_distribution<int> pick(0, int(m_words.size()) - 1);
        QString t;
        while (t.size() < bytes)
            t += m_words.at(pick(rng)) + QLatin1Char(' ');
        return t;
    }

private:
    QStringList m_words;
};

// An unknown role falls back to User. `at` serves as both the timestamp and the uuid's number, so
// it must differ between the messages of one session.
MessagePtr message(const QString& role, const QString& text, qint64 at)
{
    Message m;
    m.role = MessageRoles::parse(role).value_or(MessageRole::User);
    m.content = SessionRecords::textContent(text);
    m.uuid = QStringLiteral("uuid-%1").arg(at);
    m.timestamp = at;
    return std::make_shared<const Message>(std::move(m));
}

// The content is built as JSON and parsed by SessionRecords, so it takes the form that the
// records' own reader gives a tool call. The uuid is left at its default here, unlike in
// message().
MessagePtr toolMessage(qint64 at)
{
    Message m;
    m.role = MessageRole::Assistant;
    m.content = SessionRecords::contentFromJson(
        Json::array({Json{{"type", "tool_use"},
                          {"toolUseId", "tu-" + std::to_string(at)},
                          {"toolName", at % 2 ? "Read" : "Edit"},
                          {"toolInput", {{"file_path", "/src/file.cpp"}}}}}));
    m.timestamp = at;
    return std::make_shared<const Message>(std::move(m));
}

// The message index decides everything but the text: of each ten messages, 0 to 8 alternate
// between user and assistant and 9 is a tool call. A session of 1,000 messages thus has 900 with
// random text and 100 tool calls.
SessionPtr makeSession(const QString& id, int messages, const Words& words, std::mt19937& rng,
                       int bytesPerMessage)
{
    auto s = std::make_shared<Session>();
    s->id = id;
    s->cwd = QStringLiteral("/home/user/project-%1").arg(id.size() % 7);
    s->projectPath = s->cwd;
    s->title = QStringLiteral("Session %1").arg(id);
    s->createdAt = 1700000000000;
    s->result = Json{{"costUsd", 0.42}, {"inputTokens", 1000}, {"outputTokens", 500}};
    s->messages.reserve(messages);
    for (int i = 0; i < messages; ++i) {
        if (i % 10 == 9)
            s->messages.append(toolMessage(i));
        else
            s->messages.append(message(i % 2 ? QStringLiteral("assistant") : QStringLiteral("user"),
                                       words.text(rng, bytesPerMessage), i));
    }
    return s;
}

// What an action would cost if the state were copied whole.
std::shared_ptr<AppState> deepCopy(const AppState& state)
{
    // This copy still points at the same sessions. The loop below clones each session and each
    // message, and the new map then replaces the shared one.
    auto copy = std::make_shared<AppState>(state);
    SessionMap sessions;
    for (const SessionPtr& s : state.sessions.all.list()) {
        auto session = std::make_shared<Session>(*s);
        MessageList messages;
        messages.reserve(s->messages.size());
        for (const MessagePtr& m : s->messages)
            messages.append(std::make_shared<const Message>(*m));
        // The cloned session came with a list of pointers to the original messages. Without this
        // line the messages would stay shared and the baseline would be far too cheap.
        session->messages = messages;
        sessions.put(session);
    }
    copy->sessions.all = sessions;
    return copy;
}

// Runs the event loop until `done` holds.
template <typename F> void spinUntil(F done)
{
    // The condition is tested before any event is processed, so a result that is already there
    // returns at once. There is no time limit: something that the events of this thread run must
    // make `done` true.
    while (!done())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
}

// --- An action on a large store -----------------------------------------------------------

struct BigStore {
    AppStore store{nullptr};
    // Makes 100 sessions of 2,000 messages, 200,000 in all, of which 180,000 hold at least 200
    // characters of text. The ids s0 to s99 are the ones that the benchmarks reach with `n % 100`,
    // so the two numbers must change together.
    BigStore()
    {
        Words words(5000);
        std::mt19937 rng(1);
        QList<SessionPtr> sessions;
        for (int i = 0; i < 100; ++i)
            sessions << makeSession(QStringLiteral("s%1").arg(i), 2000, words, rng, 200);
        store.restoreSessions(sessions);
    }
};

// Built on first use and then shared by the action, append and deep copy benchmarks, since the
// library may call a benchmark function several times while it looks for an iteration count.
// Titles and messages written by one call are still there for the next.
BigStore& bigStore()
{
    static BigStore big;
    return big;
}

void BM_StoreAction(benchmark::State& state)
{
    // Fetching the store before the loop keeps its construction out of the measured time.
    AppStore& store = bigStore().store;
    qint64 n = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("s%1").arg(n % 100);
        // `n` advances only here, after the id was made from it, so both use the same number.
        // Session s0 gets t0 and then t100, so the title differs at each visit within a run.
        store.setSessionTitle(id, QStringLiteral("t%1").arg(n++));
        benchmark::DoNotOptimize(store.getState());
    }
}
BENCHMARK(BM_StoreAction);

void BM_StoreAppendMessage(benchmark::State& state)
{
    AppStore& store = bigStore().store;
    const MessagePtr m = message(QStringLiteral("user"), QStringLiteral("hello"), 1);
    qint64 n = 0;
    for (auto _ : state) {
        // Going round the 100 sessions spreads the growth: 1,000 iterations add ten messages to
        // each instead of 1,000 to one.
        store.addMessage(QStringLiteral("s%1").arg(n++ % 100), *m);
        benchmark::DoNotOptimize(store.getState());
    }
}
BENCHMARK(BM_StoreAppendMessage);

// One debug entry (a raw line of traffic) into a session that already holds `range(0)` of them:
// a streaming reply brings one per line.
void BM_StoreAppendDebugEntry(benchmark::State& state)
{
    AppStore store(nullptr);
    store.addSession(QStringLiteral("s"), QStringLiteral("/work"));
    const DebugEntry entry{DebugEntry::Received, 1, Json{{"type", "stream_event"}}};
    // Filled before the timed loop, so only the appends to an already long list are measured.
    for (int64_t i = 0; i < state.range(0); ++i)
        store.addDebugMessage(QStringLiteral("s"), entry);
    for (auto _ : state) {
        store.addDebugMessage(QStringLiteral("s"), entry);
        benchmark::DoNotOptimize(store.getState());
    }
}
// The iteration count is fixed because each iteration makes the list longer. With 2,000 the empty
// case ends at 2,000 entries, still far from the 10,000 of the next case. Times that stay level
// over the three sizes mean that the cost does not follow the length.
BENCHMARK(BM_StoreAppendDebugEntry)->Arg(0)->Arg(10000)->Arg(100000)->Iterations(2000);

// What the attention rule costs a store change with 50 sessions, 5 of them waiting and 5
// finished unseen: following the one record that changed, and ordering the queue for the sidebar.
void BM_AttentionPerChange(benchmark::State& state)
{
    AppStore store(nullptr);
    for (int i = 0; i < 50; ++i)
        store.addSession(QStringLiteral("s%1").arg(i), QStringLiteral("/p%1").arg(i % 5));
    // The active session is s0, so none of s1 to s10, which get their states below, is the one on
    // view.
    store.setActiveSession(QStringLiteral("s0"));
    for (int i = 1; i <= 10; ++i) {
        const QString id = QStringLiteral("s%1").arg(i);
        // Each of the ten is set running first. Then s1 to s5 get a permission request and s6 to
        // s10 go from running to idle, which makes them the finished ones.
        store.setSessionStatus(id, SessionStatus::Running);
        if (i <= 5) {
            PermissionRequest r;
            r.requestId = id;
            r.toolName = QStringLiteral("Bash");
            store.pushPermissionRequest(id, r);
        } else {
            store.setSessionStatus(id, SessionStatus::Idle);
        }
    }
    // The two states differ in one record, s20, which is cloned before its status changes so that
    // `before` keeps the old one.
    const StatePtr before = store.getState();
    auto changed = std::make_shared<AppState>(*before);
    auto record = std::make_shared<Session>(*changed->sessions.all.value(QStringLiteral("s20")));
    record->status = SessionStatus::Running;
    changed->sessions.all.put(record);
    for (auto _ : state) {
        // A fresh slice for each iteration makes track() follow the same change every time. With
        // one slice kept across the loop, later iterations would start from a slice that already
        // had it. The copy is part of the measured time.
        AttentionSlice slice = before->attention;
        Attention::track(slice, &before->sessions, changed->sessions);
        benchmark::DoNotOptimize(Attention::queue(slice));
    }
}
BENCHMARK(BM_AttentionPerChange)->Unit(benchmark::kMicrosecond);

void BM_DeepCopyBaseline(benchmark::State& state)
{
    // Holding the state keeps the source alive for the whole loop. Each copy is dropped within its
    // iteration, so freeing 200,000 messages counts as well as making them.
    const StatePtr current = bigStore().store.getState();
    for (auto _ : state)
        benchmark::DoNotOptimize(deepCopy(*current));
}
BENCHMARK(BM_DeepCopyBaseline)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- Archive search -------------------------------------------------------------------------

constexpr int ArchiveSize = 10000;

// The file stays in the temporary folder between runs, because building it is slow. Only its
// record count is checked later, so a change to how the records are made needs the old file
// deleted or a new name here.
QString archivePath()
{
    return QDir::temp().filePath(QStringLiteral("orvan-bench-archive-v1.sqlite3"));
}

SessionSql& archive()
{
    static std::unique_ptr<SessionSql> sql = [] {
        const QString path = archivePath();
        auto opened = SessionSql::open(path);
        if (!opened)
            qFatal("%s", qPrintable(opened.error()));
        std::unique_ptr<SessionSql> db = std::move(opened.value());
        // Any other count, such as that of a build that was interrupted, empties both tables and
        // starts again from the first record.
        if (db->archiveCount().value() != ArchiveSize) {
            std::fprintf(stderr, "Building the archive of %d sessions in %s...\n", ArchiveSize,
                         qPrintable(path));
            (void)db->exec("DELETE FROM sessions; DELETE FROM sessions_text;");
            Words words(20000);
            std::mt19937 rng(3);
            // Bulk loading only: each record is still its own transaction, without waiting for the
            // disk after each one.
            (void)db->exec("PRAGMA synchronous=OFF");
            for (int i = 0; i < ArchiveSize; ++i) {
                auto s = std::make_shared<Session>(*makeSession(
                    QStringLiteral("a%1").arg(i, 5, 10, QLatin1Char('0')), 20, words, rng, 1100));
                // "qoph" is in one session of a hundred, "code" in every other one.
                if (i % 100 == 0)
                    s->messages.append(
                        message(QStringLiteral("user"), QStringLiteral("fix qoph now"), 99));
                // Sessions 0, 100, 200 and so on get both extra messages. Their numbers 99 and 98
                // lie outside the 0 to 19 used by makeSession, so the uuids stay distinct.
                if (i % 2 == 0)
                    s->messages.append(
                        message(QStringLiteral("user"), QStringLiteral("the code"), 98));
                // Sessions lie one second apart, so no two share a time and a sort by time has one
                // possible result. Session 1 gets 1700000001000 here and 1700000006000 in the call
                // below.
                s->createdAt = 1700000000000 + i * 1000LL;
                const Json record = SessionRecords::archiveRecord(*s, s->createdAt + 5000);
                if (auto put = db->putArchiveRecord(record); !put)
                    qFatal("%s", qPrintable(put.error()));
                if (i % 1000 == 999)
                    std::fprintf(stderr, "  %d\n", i + 1);
            }
            (void)db->exec("PRAGMA synchronous=FULL");
        }
        return db;
    }();
    return *sql;
}

// The archive is fetched before the loop, so a first build is not timed. The result count is shown
// beside the time to let a reader compare it with the naive search.
void searchFor(benchmark::State& state, const char* needle)
{
    SessionSql& db = archive();
    SearchFilter filter;
    filter.text = QString::fromLatin1(needle);
    qsizetype found = 0;
    for (auto _ : state) {
        auto result = db.search(filter);
        found = result.value().size();
        benchmark::DoNotOptimize(result);
    }
    state.counters["results"] = double(found);
}

// The naive search: load every record and filter in memory.
void naiveSearchFor(benchmark::State& state, const char* needle)
{
    SessionSql& db = archive();
    const QString lowered = QString::fromLatin1(needle).toLower();
    qsizetype found = 0;
    for (auto _ : state) {
        // An empty filter with its limit raised to the archive's size asks for every record, which
        // is the loading that the naive way pays for in each iteration.
        SearchFilter all;
        all.limit = ArchiveSize;
        auto records = db.search(all).value();
        QList<Json> kept;
        for (const Json& r : records) {
            bool match = JsonRead::text(r.at("messageText")).toLower().contains(lowered) ||
                         JsonRead::text(r.value("title", Json())).toLower().contains(lowered);
            for (const Json& tool : r.at("toolsUsed"))
                match = match || JsonRead::text(tool).toLower().contains(lowered);
            if (match)
                kept << r;
        }
        std::stable_sort(kept.begin(), kept.end(), [](const Json& a, const Json& b) {
            return a.at("completedAt").get<double>() > b.at("completedAt").get<double>();
        });
        // The count is capped at 50 to compare with searchFor(). "QOPH" was put in 100 sessions,
        // so it shows 50 here although `kept` holds more.
        found = std::min<qsizetype>(50, kept.size());
        benchmark::DoNotOptimize(kept);
    }
    state.counters["results"] = double(found);
}

void BM_Search4LettersRare(benchmark::State& s)
{
    searchFor(s, "QOPH");
}
void BM_Search4LettersCommon(benchmark::State& s)
{
    searchFor(s, "code");
}
// A trigram index holds runs of three characters, so it cannot look up a needle of two. This times
// whatever search() does for such short text.
void BM_Search2Letters(benchmark::State& s)
{
    searchFor(s, "qo");
}
void BM_NaiveSearch4LettersRare(benchmark::State& s)
{
    naiveSearchFor(s, "QOPH");
}
void BM_NaiveSearch2Letters(benchmark::State& s)
{
    naiveSearchFor(s, "qo");
}
BENCHMARK(BM_Search4LettersRare)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search4LettersCommon)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Search2Letters)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSearch4LettersRare)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NaiveSearch2Letters)->Iterations(2)->Unit(benchmark::kMillisecond);

// --- Saving a long session -------------------------------------------------------------------

void BM_SaveLongSessionUiThread(benchmark::State& state)
{
    QTemporaryDir dir;
    AppStore store(nullptr);
    SessionDatabase db(dir.filePath("save.sqlite3"));
    bool opened = false;
    db.init([&](Result<void> r) { opened = r.ok(); });
    // init() reports through a callback, so the loop has to run until the database is open; the
    // saver is made after that.
    spinUntil([&] { return opened; });
    SessionSaver saver(&store, &db);
    Words words(5000);
    std::mt19937 rng(5);
    store.restoreSessions({makeSession(QStringLiteral("long"), 5000, words, rng, 300)});
    int finished = 0;
    QObject::connect(&saver, &SessionSaver::sessionSaved, [&] { ++finished; });
    int issued = 0;
    for (auto _ : state) {
        saver.scheduleSessionSave(QStringLiteral("long"));
        saver.saveBatch(); // what the batch timer runs on the UI thread
        ++issued;
    }
    // The saves finish on the database's side after the loop. Waiting for one signal per issued
    // save, outside the timed part, keeps the locals alive until the last has reported.
    spinUntil([&] { return finished == issued; });
}
BENCHMARK(BM_SaveLongSessionUiThread)->Iterations(20)->Unit(benchmark::kMicrosecond);

// For comparison: the work the database thread does for the same save.
void BM_SaveLongSessionWorker(benchmark::State& state)
{
    QTemporaryDir dir;
    auto sql = SessionSql::open(dir.filePath("save.sqlite3"));
    Words words(5000);
    std::mt19937 rng(5);
    // The seeds and sizes match those of the UI thread benchmark, so both save the same text.
    const SessionPtr s = makeSession(QStringLiteral("long"), 5000, words, rng, 300);
    for (auto _ : state)
        benchmark::DoNotOptimize(sql.value()->putActiveSession(*s));
}
BENCHMARK(BM_SaveLongSessionWorker)->Iterations(5)->Unit(benchmark::kMillisecond);

// --- Start-up restore --------------------------------------------------------------------------

void BM_Restore50x1000(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("restore.sqlite3");
    {
        // The inner block closes this connection before the timed loop opens the file through
        // SessionDatabase.
        auto sql = SessionSql::open(path);
        Words words(5000);
        std::mt19937 rng(9);
        for (int i = 0; i < 50; ++i)
            (void)sql.value()->putActiveSession(
                *makeSession(QStringLiteral("r%1").arg(i), 1000, words, rng, 300));
    }
    for (auto _ : state) {
        auto store = std::make_unique<AppStore>(nullptr);
        auto db = std::make_unique<SessionDatabase>(path);
        bool done = false;
        restoreSavedSessions(store.get(), db.get(), [&] { done = true; });
        spinUntil([&] { return done; });
        // Start-up ends here; taking the store down is not part of it.
        state.PauseTiming();
        if (store->getState()->sessions.all.size() != 50)
            state.SkipWithError("restore incomplete");
        // The database goes before the store, since the restore was given a pointer to the store.
        db.reset();
        store.reset();
        state.ResumeTiming();
    }
}
// Process time is measured because the default counts the main thread alone and would miss the
// work of other threads.
BENCHMARK(BM_Restore50x1000)->Iterations(5)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's time per iteration, in seconds, for the ratios.
class Collector : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> seconds;
    std::map<std::string, double> cpuSeconds;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // A run without iterations has no time per iteration, and dividing by its count would
            // spoil the ratios.
            if (run.iterations <= 0)
                continue;
            const std::string name = run.benchmark_name();
            // Registered options become part of the name: "BM_DeepCopyBaseline/iterations:5" is
            // kept as "BM_DeepCopyBaseline", the name that main() asks for. Runs that differ only
            // after the slash share one entry, and the last one stays.
            const std::string base = name.substr(0, name.find('/'));
            seconds[base] = run.real_accumulated_time / double(run.iterations);
            cpuSeconds[base] = run.cpu_accumulated_time / double(run.iterations);
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv)
{
    // The application object must exist before the benchmarks run, since spinUntil() needs its
    // event loop.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    Collector collector;
    benchmark::RunSpecifiedBenchmarks(&collector);
    // Wall time counts waits for a busy machine; processor time is what the work itself costs.
    auto ratio = [&](const char* label, const char* subject, const char* baseline) {
        for (auto* times : {&collector.seconds, &collector.cpuSeconds}) {
            auto& t = *times;
            // Both must have run, so a command-line filter that leaves out one side drops the
            // line. count() is asked first because operator[] would insert a zero. A baseline of
            // 400 ms against 2 ms prints 200x.
            if (t.count(subject) && t.count(baseline))
                std::printf("%-44s %-4s %10.3f ms vs %10.3f ms = %.0fx\n", label,
                            times == &collector.seconds ? "wall" : "cpu", t[subject] * 1e3,
                            t[baseline] * 1e3, t[baseline] / t[subject]);
        }
    };
    std::printf("\n");
    ratio("action on 100 x 2000 messages vs deep copy", "BM_StoreAction", "BM_DeepCopyBaseline");
    ratio("message appended vs deep copy", "BM_StoreAppendMessage", "BM_DeepCopyBaseline");
    ratio("search, 4 letters (1% match) vs naive", "BM_Search4LettersRare",
          "BM_NaiveSearch4LettersRare");
    ratio("search, 2 letters vs naive", "BM_Search2Letters", "BM_NaiveSearch2Letters");
    benchmark::Shutdown();
    return 0;
}
