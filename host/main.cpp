#include "host/Application.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(OrvanPlugin)

int main(int argc, char** argv)
{
    return run(argc, argv);
}
