// Writes to a key-value store as fast as it can until killed; the tests kill it mid-write.
#include "ui/storage/KeyValueStore.h"

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2)
        return 2;
    KeyValueStore store(QString::fromLocal8Bit(argv[1]));
    const QString padding(64 * 1024, QLatin1Char('x'));
    qint64 counter = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
        store.setValue(QStringLiteral("counter"), QString::number(++counter));
        store.setValue(QStringLiteral("padding"), padding + QString::number(counter));
        if (counter == 1) {
            (void)store.flush();
            std::printf("ready\n");
            std::fflush(stdout);
        }
    });
    timer.start(0);
    return app.exec();
}
