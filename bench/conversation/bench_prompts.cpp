// How long the edit prompt takes to show a large edit: from the request entering the queue to
// the first frame that shows the prompt, for 5,000 lines against 5,000. The line diff alone is
// measured beside it, and the full longest-common-subsequence table it avoids as the baseline.
#include "ui/common/AppServices.h"
#include "ui/conversation/LineDiff.h"
#include "ui/state/AppStore.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>
#include <benchmark/benchmark.h>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

namespace {

// A 5,000-line source file and the same file with every tenth line rewritten (`changeEvery` 1:
// every line differs).
QString source(int lines, int changeEvery, const char* tag)
{
    QStringList out;
    for (int i = 0; i < lines; ++i) {
        if (changeEvery > 0 && i % changeEvery == 0)
            out << QStringLiteral("    result_%1 = transform(%2, input[%1]);").arg(i).arg(tag);
        else
            out << QStringLiteral("    value_%1 = compute(%1, \"constant text\");").arg(i);
    }
    return out.join(u'\n');
}

struct Edit {
    QString oldText;
    QString newText;
};

Edit edit(int changeEvery)
{
    return {source(5000, changeEvery, "old"), source(5000, changeEvery, "new")};
}

void lineDiff(benchmark::State& state, int changeEvery, bool fullTable)
{
    const Edit e = edit(changeEvery);
    for (auto _ : state) {
        auto lines = fullTable ? LineDiff::fullTableDiff(e.oldText, e.newText)
                               : LineDiff::diff(e.oldText, e.newText);
        benchmark::DoNotOptimize(lines);
    }
}

// From the request entering the store to a rendered frame of the prompt.
void showEditPrompt(benchmark::State& state, int changeEvery)
{
    const Edit e = edit(changeEvery);
    AppStore store(nullptr);
    AppServices services({.store = &store});
    store.addSession(QStringLiteral("s1"), QStringLiteral("/tmp/project"));

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("prompt.qml"));
    {
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write("import QtQuick\nimport Orvan\n"
                "Rectangle { width: 900; height: 700; color: Theme.bg\n"
                "  PermissionPrompt { objectName: 'prompt'; sessionId: 's1'; width: parent.width;"
                " anchors.bottom: parent.bottom } }\n");
    }
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(view.engine(), &services);
    view.setSource(QUrl::fromLocalFile(file));
    if (view.status() != QQuickView::Ready) {
        state.SkipWithError("the view did not load");
        return;
    }
    view.show();
    view.grabWindow();

    Json input = Json::object();
    input["file_path"] = "/tmp/project/big.cpp";
    input["old_string"] = e.oldText.toStdString();
    input["new_string"] = e.newText.toStdString();
    int n = 0;
    for (auto _ : state) {
        const QString id = QStringLiteral("r%1").arg(++n);
        store.pushPermissionRequest(QStringLiteral("s1"), {id, QStringLiteral("Edit"), input});
        QImage frame = view.grabWindow();
        benchmark::DoNotOptimize(frame);
        state.PauseTiming();
        store.shiftPermissionRequest(QStringLiteral("s1"), id);
        view.grabWindow();
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK_CAPTURE(showEditPrompt, every_tenth_line_changed, 10)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(showEditPrompt, every_line_changed, 1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lineDiff, every_tenth_line_changed, 10, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lineDiff, every_line_changed, 1, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(lineDiff, full_table_baseline, 10, true)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
