// What the client adds on top of parsing: framing and routing the sidecar's output, for many small
// messages and for one 1 MB line, each against parsing the same bytes with nlohmann alone. The
// ratios are printed at the end (client time / bare parse time).
#include "bench/BenchClock.h"
#include "ui/sidecar/SidecarClient.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kSmallCount = 10000;
constexpr qsizetype kPipeChunk = 65536; // what one read of a pipe delivers at most

// Of every ten messages nine are text deltas and the tenth is a tool call, so 10000 lines hold
// 9000 and 1000. The running number makes each line differ.
std::vector<QByteArray> smallLines()
{
    std::vector<QByteArray> lines;
    lines.reserve(kSmallCount);
    for (int i = 0; i < kSmallCount; ++i) {
        Json m;
        if (i % 10 == 9) {
            m = {{"type", "session:message"},
                 {"sessionId", "0d6f2a1e-8f1c-4d33-9a57-2f4c1b7e9a10"},
                 {"role", "assistant"},
                 {"content",
                  Json::array({{{"type", "tool_use"},
                                {"toolUseId", "toolu_01" + std::to_string(i)},
                                {"toolName", "Read"},
                                {"toolInput", {{"file_path", "/home/u/project/src/main.cpp"}}}}})},
                 {"uuid", "6c1f0a52-2b7e-4f0e-8d1a-" + std::to_string(100000000000 + i)}};
        } else {
            // The quotes inside the delta have to be escaped in the line, so the parser also does
            // unescaping work here.
            m = {{"type", "session:text_delta"},
                 {"sessionId", "0d6f2a1e-8f1c-4d33-9a57-2f4c1b7e9a10"},
                 {"uuid", "stream-4f0e8d1a"},
                 {"delta", "some streamed words, \"quoted\" " + std::to_string(i)}};
        }
        lines.push_back(JsonLines::encode(m));
    }
    return lines;
}

// Builds one message whose text has at least 1 MiB before encoding. Its quotes and line breaks
// need escapes, so the encoded line is longer still, and the accented letters bring in non-ASCII
// text.
QByteArray largeLine()
{
    std::string text;
    const std::string code = "    for (int i = 0; i < count; ++i) { total += values[i] * \"w\"; } "
                             "// résumé\n";
    while (text.size() < 1024 * 1024)
        text += code;
    const Json m = {{"type", "session:message"},
                    {"sessionId", "0d6f2a1e-8f1c-4d33-9a57-2f4c1b7e9a10"},
                    {"role", "user"},
                    {"content", Json::array({{{"type", "tool_result"},
                                              {"toolUseId", "toolu_01ABC"},
                                              {"text", text},
                                              {"isError", false}}})},
                    {"uuid", "6c1f0a52-2b7e-4f0e-8d1a-3c5b7d9e1f20"}};
    return JsonLines::encode(m);
}

// Cuts at fixed byte counts without regard to lines or characters; the last piece takes the rest.
// 150000 bytes by 65536 give 65536, 65536 and 18928. The size must be above zero or the loop would
// not advance.
std::vector<QByteArray> cut(const QByteArray& bytes, qsizetype size)
{
    std::vector<QByteArray> chunks;
    for (qsizetype at = 0; at < bytes.size(); at += size)
        chunks.push_back(bytes.mid(at, size));
    return chunks;
}

// Nothing is put between the lines, so each must already carry its own line ending for the client
// to find the messages again.
QByteArray joined(const std::vector<QByteArray>& lines)
{
    QByteArray all;
    for (const QByteArray& l : lines)
        all += l;
    return all;
}

// The baseline for every ratio. With exceptions turned off, a bad line would yield a discarded
// value instead of throwing.
void parseLines(const std::vector<QByteArray>& lines)
{
    for (const QByteArray& l : lines) {
        Json parsed = Json::parse(l.constData(), l.constData() + l.size(), nullptr, false);
        // Without this the compiler could drop a parse whose result nobody reads.
        benchmark::DoNotOptimize(parsed);
    }
}

// The client with one handler, as the app has it: every message reaches it.
void feed(SidecarClient& client, const std::vector<QByteArray>& chunks)
{
    for (const QByteArray& c : chunks)
        client.handleStdout(c);
}

void BM_SmallParseOnly(benchmark::State& state)
{
    // The input is built before the timed loop, so encoding it does not count.
    const auto lines = smallLines();
    for (auto _ : state)
        parseLines(lines);
    state.SetItemsProcessed(state.iterations() * kSmallCount);
}

// Here expected is the number of messages in one pass over the chunks. One client serves all
// iterations, so a pass has to end on a complete line; a leftover would run into the next pass.
void runClient(benchmark::State& state, const std::vector<QByteArray>& chunks, int expected)
{
    SidecarClient client(QStringLiteral("/nonexistent"), {});
    std::size_t seen = 0;
    (void)client.onMessage([&](const Json& m) {
        ++seen;
        benchmark::DoNotOptimize(m);
    });
    for (auto _ : state)
        feed(client, chunks);
    // The count covers all iterations: 20 passes over 10000 messages must give 200000. Otherwise
    // the run is marked as failed, since a client that drops messages would look fast.
    if (seen != static_cast<std::size_t>(state.iterations()) * expected)
        state.SkipWithError("messages were lost");
    state.SetItemsProcessed(state.iterations() * expected);
}

void BM_SmallClientOnePerChunk(benchmark::State& state)
{
    runClient(state, smallLines(), kSmallCount);
}

void BM_SmallClientPipeChunks(benchmark::State& state)
{
    // Chunk borders fall in the middle of messages here, so the client has to join the two parts.
    runClient(state, cut(joined(smallLines()), kPipeChunk), kSmallCount);
}

void BM_LargeParseOnly(benchmark::State& state)
{
    const std::vector<QByteArray> lines{largeLine()};
    for (auto _ : state)
        parseLines(lines);
    state.SetBytesProcessed(state.iterations() * lines.front().size());
}

void BM_LargeClientOneChunk(benchmark::State& state)
{
    const QByteArray l = largeLine();
    runClient(state, {l}, 1);
    state.SetBytesProcessed(state.iterations() * l.size());
}

void BM_LargeClientPipeChunks(benchmark::State& state)
{
    const QByteArray l = largeLine();
    // The text alone fills 16 chunks of 64 KiB and the JSON around it adds more, so the message
    // completes only after at least 17 calls.
    runClient(state, cut(l, kPipeChunk), 1);
    state.SetBytesProcessed(state.iterations() * l.size());
}

// The function names are also the keys looked up in main, so a rename must be made in both places.
// The rates computed there rely on the millisecond unit.
BENCHMARK(BM_SmallParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallClientOnePerChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SmallClientPipeChunks)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeParseOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeClientOneChunk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LargeClientPipeChunks)->Unit(benchmark::kMillisecond);

// Keeps each run's time per iteration to print the ratios after the table.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // Aggregate rows such as means are left out, so only measured runs are stored. If a
            // benchmark is repeated, the last run wins.
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                times[run.benchmark_name()] = run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // CPU time per iteration by benchmark name, in the unit the benchmark was registered with.
    std::map<std::string, double> times;
};

// The machine is shared, so load drifts between whole benchmark runs. Here the client and the
// bare parse take turns, round by round, and the median of the per-round ratios is reported.
void paired(const char* label, const std::vector<QByteArray>& chunks,
            const std::vector<QByteArray>& lines, int rounds)
{
    SidecarClient client(QStringLiteral("/nonexistent"), {});
    (void)client.onMessage([](const Json& m) { benchmark::DoNotOptimize(m); });
    std::vector<double> ratios;
    std::vector<double> clientMs;
    std::vector<double> parseMs;
    for (int r = 0; r < rounds; ++r) {
        double t0 = BenchClock::threadCpuMs();
        parseLines(lines);
        // This reading ends the parse and starts the client's part, so both are timed back to back
        // under nearly the same load.
        double t1 = BenchClock::threadCpuMs();
        feed(client, chunks);
        double t2 = BenchClock::threadCpuMs();
        parseMs.push_back(t1 - t0);
        clientMs.push_back(t2 - t1);
        ratios.push_back((t2 - t1) / (t1 - t0));
    }
    // The ratio is the median over rounds, not the quotient of the two medians beside it. Client
    // times 2, 3, 10 against 1, 3, 4 give ratios 2, 1, 2.5 and so 2.00x, though both medians are
    // 3.
    std::printf("%-40s client %8.2f ms, bare parse %8.2f ms, ratio %.2fx\n", label,
                BenchClock::median(clientMs), BenchClock::median(parseMs),
                BenchClock::median(ratios));
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto& t = reporter.times;
    auto ratio = [&](const char* client, const char* base) {
        // A filter on the command line can leave benchmarks out. The count checks come first
        // because indexing the map would insert a zero entry for a missing name.
        if (!t.count(client) || !t.count(base) || t[base] <= 0)
            return;
        std::printf("%-28s %.2fx the bare parse\n", client, t[client] / t[base]);
    };
    std::printf("\nClient time over parsing the same bytes alone (aim: under 1.5x)\n");
    if (t.count("BM_SmallParseOnly") && t.count("BM_SmallClientOnePerChunk")) {
        // One iteration handles all 10000 messages, so 20 ms would mean 500000 messages/s.
        const double ms = t["BM_SmallClientOnePerChunk"]; // per 10000 messages
        std::printf("small messages, one per chunk: %.0f messages/s (bare parse %.0f/s)\n",
                    kSmallCount / (ms / 1000.0), kSmallCount / (t["BM_SmallParseOnly"] / 1000.0));
    }
    if (t.count("BM_SmallClientPipeChunks"))
        std::printf("small messages, 64 KiB chunks: %.0f messages/s\n",
                    kSmallCount / (t["BM_SmallClientPipeChunks"] / 1000.0));
    ratio("BM_SmallClientOnePerChunk", "BM_SmallParseOnly");
    ratio("BM_SmallClientPipeChunks", "BM_SmallParseOnly");
    if (t.count("BM_LargeParseOnly"))
        std::printf("1 MB line: bare parse %.2f ms, client in one chunk %.2f ms, in 64 KiB "
                    "chunks %.2f ms\n",
                    t["BM_LargeParseOnly"], t["BM_LargeClientOneChunk"],
                    t["BM_LargeClientPipeChunks"]);
    ratio("BM_LargeClientOneChunk", "BM_LargeParseOnly");
    ratio("BM_LargeClientPipeChunks", "BM_LargeParseOnly");

    std::printf("\nPaired rounds (thread CPU time, medians of 31 rounds)\n");
    const auto small = smallLines();
    paired("10000 small messages, one per chunk", small, small, 31);
    // The bare parse still gets whole lines while the client gets the cut pieces, so compared with
    // the row before, the ratio also shows the cost of joining split messages.
    paired("10000 small messages, 64 KiB chunks", cut(joined(small), kPipeChunk), small, 31);
    const QByteArray large = largeLine();
    paired("1 MB line, one chunk", {large}, {large}, 31);
    paired("1 MB line, 64 KiB chunks", cut(large, kPipeChunk), {large}, 31);
    benchmark::Shutdown();
    return 0;
}
