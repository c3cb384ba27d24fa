// Parsing and folding a long diff, against splitting the same text into lines and nothing else.
// The two take turns round by round (the machine is shared) and the median ratio is printed.

#include "bench/BenchClock.h"
#include "ui/git/GitDiff.h"

#include <QString>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

// A 20,000-line diff: hunks of changed lines between long unchanged stretches.
QString longDiff(int lines)
{
    // arg() fills in both places marked %1, so 20,000 gives "@@ -1,20000 +1,20000 @@". The two
    // counts agree because a changed line counts once on the old side and once on the new.
    QString diff =
        QStringLiteral(
            "diff --git a/big.cpp b/big.cpp\nindex 1111111..2222222 100644\n--- a/big.cpp\n+++ "
            "b/big.cpp\n@@ -1,%1 +1,%1 @@\n")
            .arg(lines);
    for (int i = 0; i < lines; ++i) {
        const QString text = QStringLiteral("    int value%1 = compute(%1, \"text\");\n").arg(i);
        if (i % 40 == 7)
            diff += QLatin1Char('-') + text + QLatin1Char('+') + text;
        else
            diff += QLatin1Char(' ') + text;
    }
    return diff;
}

void splitOnly(const QString& diff)
{
    // The entries are views into the diff, so no text is copied. DoNotOptimize keeps the compiler
    // from dropping the unused result.
    QList<QStringView> lines;
    for (QStringView line : QStringView(diff).split(QLatin1Char('\n')))
        lines.append(line);
    benchmark::DoNotOptimize(lines);
}

void parseAndFold(const QString& diff)
{
    const QList<GitDiff::Line> lines = GitDiff::parse(diff);
    const QList<GitDiff::Segment> segments = GitDiff::fold(lines);
    benchmark::DoNotOptimize(segments);
}

// Built on the first call and shared from then on, so both sides work on the very same text.
const QString& diff20k()
{
    static const QString diff = longDiff(20000);
    return diff;
}

void BM_SplitOnly(benchmark::State& state)
{
    for (auto _ : state)
        splitOnly(diff20k());
    // QString's size counts UTF-16 units of two bytes each, hence the factor of two.
    state.SetBytesProcessed(state.iterations() * diff20k().size() * 2);
}
BENCHMARK(BM_SplitOnly)->Unit(benchmark::kMillisecond);

void BM_ParseAndFold(benchmark::State& state)
{
    for (auto _ : state)
        parseAndFold(diff20k());
    state.SetBytesProcessed(state.iterations() * diff20k().size() * 2);
}
BENCHMARK(BM_ParseAndFold)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::vector<double> split, parse, ratios;
    for (int round = 0; round < 30; ++round) {
        const double t0 = BenchClock::threadCpuMs();
        splitOnly(diff20k());
        const double t1 = BenchClock::threadCpuMs();
        parseAndFold(diff20k());
        const double t2 = BenchClock::threadCpuMs();
        split.push_back(t1 - t0);
        parse.push_back(t2 - t1);
        // The ratio is taken within a round, so a slow spell of the machine tends to hit both
        // sides of it. The floor of 1e-6 avoids a division by zero.
        ratios.push_back((t2 - t1) / std::max(t1 - t0, 1e-6));
    }
    std::printf("\n20,000-line diff: parse + fold %.2f ms, bare line split %.2f ms, ratio %.1fx\n",
                BenchClock::median(parse), BenchClock::median(split), BenchClock::median(ratios));
    benchmark::Shutdown();
    return 0;
}
