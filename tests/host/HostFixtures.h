#pragma once

// The app's windows as the host makes them, over one store: the shell, its engine with the
// services attached, and the plan windows.
#include "host/MenuActions.h"
#include "host/WindowShell.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"

#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

struct ShellApp {
    AppStore store;
    ShellPlanWindows planWindows;
    AppServices services;
    QQmlEngine engine;
    WindowShell shell{&engine, ShellFacilities{}};

    explicit ShellApp(HostCommandRunner* host = nullptr, KeyValueStore* keyValues = nullptr)
        : store(keyValues)
        , services({.store = &store, .hostCommands = host, .planWindows = &planWindows})
    {
        engine.addImportPath(QStringLiteral("qrc:/"));
        AppServices::attach(&engine, &services);
        planWindows.setShell(&shell);
    }

    // The view a window shows.
    static QQuickItem* rootView(QQuickWindow* window)
    {
        auto* loader = window ? window->findChild<QQuickItem*>("rootView") : nullptr;
        return loader ? qvariant_cast<QQuickItem*>(loader->property("item")) : nullptr;
    }
};
