#include "host/Application.h"
#include "ui/storage/AppConfig.h"

#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

int main(int argc, char** argv)
{
    // Answered before any part of the app starts, with no display needed: the updater runs a
    // new version this way before it makes it current.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("%s %s\n", AppConfig::productName, AppConfig::version);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }
    return run(argc, argv);
}
