#pragma once

// Drives the real app the way a user does: its own start-up code builds the main window, the
// real sidecar runs the pinned `claude` CLI against the mock Messages API, and everything is done
// with clicks and keys on what the window shows. The store, the mock's log and the disk are only
// read, to check what happened.
#include "host/Application.h"
#include "support/MockApi.h"
#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"
#include "ui/storage/AppConfig.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

namespace AppDriving {

inline constexpr int WaitMs = 90000;

inline QString textOf(QQuickItem* item)
{
    return item ? item->property("text").toString() : QStringLiteral("<missing>");
}

// Every text block and tool result of the user messages of one request to the Messages API.
inline QStringList userTexts(const Json& request)
{
    QStringList out;
    const Json& messages = request["body"].value("messages", Json::array());
    for (const Json& m : messages) {
        if (m.value("role", "") != "user")
            continue;
        const Json& content = m.value("content", Json());
        if (content.is_string()) {
            out << QString::fromStdString(content.get<std::string>());
            continue;
        }
        if (!content.is_array())
            continue;
        for (const Json& block : content) {
            if (block.value("type", "") == "text")
                out << QString::fromStdString(block.value("text", ""));
            else if (block.value("type", "") == "tool_result") {
                const Json& c = block.value("content", Json());
                if (c.is_string())
                    out << QString::fromStdString(c.get<std::string>());
                else if (c.is_array())
                    for (const Json& part : c)
                        out << QString::fromStdString(part.value("text", ""));
            }
        }
    }
    return out;
}

} // namespace AppDriving

class AppDriver {
public:
    QTemporaryDir m_dir;
    MockApi m_mock;
    std::unique_ptr<AppInstance> m_app;
    QString m_repo;
    QString m_sessionId;
    int m_turnsStarted = 0; // how often the session went to "running"
    std::function<void()> m_unsubscribe;

    ~AppDriver()
    {
        quit();
        m_mock.stop();
    }

    // The test's own folders, the mock, the environment the app and its sidecar run in, and a
    // git repository with one commit; `dataHome` replaces the app's data folder when given.
    bool prepare(const QString& dataHome = QString())
    {
        using namespace AppDriving;
        if (!m_dir.isValid())
            return false;
        QCoreApplication::setApplicationName(QString::fromLatin1(AppConfig::productName));
        // A blinking caret in the focused composer is the one thing that may draw when idle;
        // it stands still here, so the idle window can be held to no frames at all.
        QGuiApplication::styleHints()->setCursorFlashTime(0);
        for (const char* sub : {"home", "data", "clitmp", "repo"})
            QDir(m_dir.path()).mkpath(QString::fromLatin1(sub));
        const QString started = m_mock.start(m_dir.filePath("mock.log"));
        if (!started.isEmpty()) {
            qWarning().noquote() << started;
            return false;
        }
        // The app's data, the CLI's home and the sidecar's environment are the test's own.
        qputenv("XDG_DATA_HOME", (dataHome.isEmpty() ? m_dir.filePath("data") : dataHome).toUtf8());
        qputenv("XDG_CONFIG_HOME", m_dir.filePath("home/.config").toUtf8());
        for (const auto& [name, value] :
             m_mock.cliEnvironment(m_dir.filePath("home"), m_dir.filePath("clitmp")))
            qputenv(name.toUtf8().constData(), value.toUtf8());
        qputenv("GIT_AUTHOR_NAME", "Journey");
        qputenv("GIT_AUTHOR_EMAIL", "journey@example.com");
        qputenv("GIT_COMMITTER_NAME", "Journey");
        qputenv("GIT_COMMITTER_EMAIL", "journey@example.com");

        m_repo = QDir(m_dir.filePath("repo")).canonicalPath();
        QFile readme(m_repo + "/README.md");
        if (!readme.open(QIODevice::WriteOnly))
            return false;
        readme.write("# Journey\n");
        readme.close();
        return git({"init", "-q", "-b", "main"}) && git({"add", "README.md"}) &&
               git({"commit", "-q", "-m", "First"});
    }

    bool git(const QStringList& arguments)
    {
        QProcess process;
        process.setWorkingDirectory(m_repo);
        process.start(QStringLiteral("git"), arguments);
        if (!process.waitForFinished(30000) || process.exitCode() != 0) {
            qWarning().noquote() << "git" << arguments << process.readAllStandardError();
            return false;
        }
        return true;
    }

    QQuickWindow* window() const { return m_app ? m_app->mainWindow() : nullptr; }
    AppStore* store() const
    {
        return m_app && m_app->services() ? m_app->services()->store() : nullptr;
    }
    SessionPtr session() const
    {
        return store() ? store()->getState()->sessions.all.value(m_sessionId) : SessionPtr();
    }
    // A restored session with its conversation read, as showing it would read it.
    SessionPtr readSession(const QString& id) const
    {
        if (!store())
            return {};
        auto done = std::make_shared<bool>(false);
        store()->ensureSessionMessages(id, [done](Result<void>) { *done = true; });
        if (!QTest::qWaitFor([&] { return *done; }, 20000))
            return {};
        return store()->getState()->sessions.all.value(id);
    }
    QString status() const
    {
        return session() ? SessionStatuses::name(session()->status) : QString();
    }

    // Another of the app's windows, found by its title.
    static QQuickWindow* windowTitled(const std::function<bool(const QString&)>& wanted)
    {
        for (QWindow* w : QGuiApplication::topLevelWindows()) {
            auto* quick = qobject_cast<QQuickWindow*>(w);
            if (quick && quick->isVisible() && wanted(quick->title()))
                return quick;
        }
        return nullptr;
    }
    static QQuickItem* findIn(QQuickWindow* w, const QString& name)
    {
        QQuickItem* item = w ? QuickItems::find(w->contentItem(), name) : nullptr;
        return item && item->isVisible() ? item : nullptr;
    }
    static bool clickIn(QQuickWindow* w, const QString& name)
    {
        QQuickItem* item = findIn(w, name);
        if (!item)
            return false;
        QSignalSpy frame(w, &QQuickWindow::frameSwapped);
        w->requestUpdate();
        frame.wait(2000);
        QTest::mouseClick(w, Qt::LeftButton, {}, QuickItems::centreOf(item));
        return true;
    }

    // The first item of that name that is shown, popups included.
    QQuickItem* find(const QString& name) const
    {
        QList<QQuickItem*> pending{window() ? window()->contentItem() : nullptr};
        while (!pending.isEmpty()) {
            QQuickItem* item = pending.takeFirst();
            if (!item)
                continue;
            if (item->objectName() == name && item->isVisible())
                return item;
            pending << item->childItems();
        }
        return nullptr;
    }

    bool shown(const QString& name) const { return find(name) != nullptr; }

    // Lets the scene lay out what changed, so that an item is where the next frame draws it.
    void settle()
    {
        QSignalSpy frame(window(), &QQuickWindow::frameSwapped);
        window()->update();
        frame.wait(2000);
    }

    // What the session holds, for a step that did not get what it waited for.
    void report(const QString& waitedFor) const
    {
        qWarning().noquote() << "waited in vain for" << waitedFor << "- status" << status();
        if (const SessionPtr s = session()) {
            for (qsizetype i = std::max<qsizetype>(0, s->messages.size() - 6);
                 i < s->messages.size(); ++i)
                qWarning().noquote()
                    << " " << MessageRoles::name(s->messages[i]->role)
                    << QString::fromStdString(
                           SessionRecords::contentToJson(s->messages[i]->content).dump())
                           .left(400);
            for (const PermissionRequest& r : s->permissionRequests)
                qWarning().noquote() << "  waiting:" << r.toolName;
        }
    }

    bool click(const QString& name, Qt::MouseButton button = Qt::LeftButton)
    {
        if (!QTest::qWaitFor([&] { return shown(name); }, AppDriving::WaitMs)) {
            report(name);
            return false;
        }
        settle();
        QQuickItem* item = find(name);
        if (!item)
            return false;
        if (scrollIntoView(item))
            settle();
        QTest::mouseClick(window(), button, {}, QuickItems::centreOf(item));
        return true;
    }

    // Scrolls the nearest list or pane that holds `item` so that all of it shows, as a user does
    // before clicking; false when it showed already.
    static bool scrollIntoView(QQuickItem* item)
    {
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            auto* content = p->property("contentItem").value<QQuickItem*>();
            if (!content || !p->property("contentY").isValid() || !content->isAncestorOf(item))
                continue;
            const qreal top = item->mapToItem(p, QPointF(0, 0)).y();
            if (top >= 0 && top + item->height() <= p->height())
                return false;
            const qreal contentY = p->property("contentY").toReal();
            const qreal end =
                std::max<qreal>(0, p->property("contentHeight").toReal() - p->height());
            const qreal wanted =
                top < 0 ? contentY + top : contentY + top + item->height() - p->height();
            p->setProperty("contentY", std::clamp<qreal>(wanted, 0, end));
            return true;
        }
        return false;
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(window(), c.toLatin1());
    }

    // Types a request into the composer and sends it with Enter.
    bool send(const QString& text)
    {
        if (!click(QStringLiteral("composerInput")))
            return false;
        type(text);
        QTest::keyClick(window(), Qt::Key_Return);
        return true;
    }

    bool waitForStatus(const QString& wanted)
    {
        return QTest::qWaitFor([&] { return status() == wanted; }, AppDriving::WaitMs);
    }

    // Sends `text` and waits until the turn it started has ended.
    bool sendAndFinish(const QString& text)
    {
        const int before = m_turnsStarted;
        if (!send(text))
            return false;
        return QTest::qWaitFor([&] { return m_turnsStarted > before; }, AppDriving::WaitMs) &&
               waitForStatus("idle");
    }

    // The mock's streamed requests whose user texts hold `text`: as the newest one only (the
    // turn it starts), or anywhere (that turn and every later call that carries it).
    std::vector<Json> requestsFor(const QString& text, bool newestOnly = true) const
    {
        std::vector<Json> out;
        for (const Json& request : m_mock.requests()) {
            if (!request["body"].value("stream", false))
                continue;
            const QStringList texts = AppDriving::userTexts(request);
            if (texts.isEmpty())
                continue;
            if (newestOnly ? texts.last().contains(text) : texts.join('\n').contains(text))
                out.push_back(request);
        }
        return out;
    }

    void quit()
    {
        if (m_unsubscribe && store())
            m_unsubscribe();
        m_unsubscribe = nullptr;
        m_app.reset();
    }

    // A new session in the repository through "+ New" and the dialog, as a user starts one; it
    // becomes `m_sessionId`.
    bool newSessionByHand()
    {
        using namespace AppDriving;
        if (!click(QStringLiteral("newButton")) ||
            !click(QStringLiteral("contextMenuEntry:New Session")))
            return false;
        if (!QTest::qWaitFor(
                [&] {
                    QQuickItem* field = find(QStringLiteral("directoryField"));
                    return field && field->hasActiveFocus();
                },
                WaitMs))
            return false;
        type(m_repo);
        if (!QTest::qWaitFor([&] { return shown(QStringLiteral("branchSection")); }, WaitMs))
            return false;
        const std::optional<QString> before = store()->getState()->sessions.activeId;
        QTest::keyClick(window(), Qt::Key_Return);
        if (!QTest::qWaitFor(
                [&] {
                    const auto active = store()->getState()->sessions.activeId;
                    return active && active != before;
                },
                WaitMs))
            return false;
        m_sessionId = *store()->getState()->sessions.activeId;
        return true;
    }

    bool startApp(AppInstance::Options options = {})
    {
        m_app = std::make_unique<AppInstance>(std::move(options));
        if (auto started = m_app->start(); !started) {
            qWarning() << started.error();
            return false;
        }
        if (!QTest::qWaitForWindowExposed(window()))
            return false;
        window()->requestActivate();
        if (!QTest::qWaitFor([&] { return shown(QStringLiteral("workspace")); },
                             AppDriving::WaitMs))
            return false;
        m_unsubscribe = store()->subscribe([this](const StatePtr& next, const StatePtr& previous) {
            const SessionPtr now = next->sessions.all.value(m_sessionId);
            const SessionPtr was = previous->sessions.all.value(m_sessionId);
            if (now && now->status == SessionStatus::Running &&
                (!was || was->status != SessionStatus::Running))
                ++m_turnsStarted;
        });
        return true;
    }
};
