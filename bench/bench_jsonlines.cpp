// Framing and parsing of the companion channel, against parsing the same bytes alone.
#include "common/JsonLines.h"

#include <benchmark/benchmark.h>

namespace {

// One buffer of messages laid end to end, as encode() frames them. The numbers at the end keep the
// texts distinct.
QByteArray manyMessages(int count)
{
    QByteArray out;
    for (int i = 0; i < count; ++i) {
        Json m = {{"type", "session:text_delta"},
                  {"sessionId", "0d6f2a1e-8f1c-4d33-9a57-2f4c1b7e9a10"},
                  {"streamingUuid", "s-1"},
                  {"text", "some streamed words " + std::to_string(i)}};
        out += JsonLines::encode(m);
    }
    return out;
}

// The baseline: lines are found with a plain search and parsed in place. It relies on every
// message ending in a newline; without one indexOf() gives -1 and start would fall back to 0.
void BM_ParseOnly(benchmark::State& state)
{
    const QByteArray bytes = manyMessages(1000);
    for (auto _ : state) {
        qsizetype start = 0;
        while (start < bytes.size()) {
            const qsizetype end = bytes.indexOf('\n', start);
            auto parsed =
                JsonLines::parseObject(std::string_view(bytes.constData() + start, end - start));
            // Keeps the compiler from dropping a parse whose result is not used.
            benchmark::DoNotOptimize(parsed);
            start = end + 1;
        }
    }
    // The factor must match the count given to manyMessages(), so that the rate is in messages.
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_ParseOnly);

// Hands the bytes over in chunks, as reads from a pipe would, and takes the complete lines after
// each. A message cut by a chunk's end waits in the buffer for its rest.
void BM_FrameAndParse(benchmark::State& state)
{
    const QByteArray bytes = manyMessages(1000);
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        LineBuffer buffer;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            // The last chunk is usually shorter, hence the minimum.
            buffer.append(bytes.constData() + at, std::min(chunk, bytes.size() - at));
            buffer.takeLines([](const QByteArray& line) {
                auto parsed =
                    JsonLines::parseObject(std::string_view(line.constData(), line.size()));
                benchmark::DoNotOptimize(parsed);
            });
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
// Chunks of 4 KB cut more messages in two than chunks of 64 KB.
BENCHMARK(BM_FrameAndParse)->Arg(4096)->Arg(65536);

// The same through feed(), as the programs read: lines whole within a chunk are not copied.
void BM_FeedAndParse(benchmark::State& state)
{
    const QByteArray bytes = manyMessages(1000);
    const qsizetype chunk = state.range(0);
    for (auto _ : state) {
        LineBuffer buffer;
        for (qsizetype at = 0; at < bytes.size(); at += chunk) {
            // The line is a view and is parsed within the callback, so nothing keeps it
            // afterwards.
            buffer.feed(QByteArrayView(bytes.constData() + at, std::min(chunk, bytes.size() - at)),
                        [](QByteArrayView line) {
                            auto parsed =
                                JsonLines::parseObject(std::string_view(line.data(), line.size()));
                            benchmark::DoNotOptimize(parsed);
                        });
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_FeedAndParse)->Arg(4096)->Arg(65536);

} // namespace

BENCHMARK_MAIN();
