#pragma once

#include "support/QuickItems.h"
#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"
#include "ui/state/Records.h"

#include <QJSValue>
#include <QObject>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Stands in for the window's `shell` object: records what the views ask of the system and lets
// the test answer the dialogs.
class FakeShell : public QObject {
    Q_OBJECT
public:
    struct Asked {
        QString text;
        QJSValue callback;
    };
    QList<Asked> questions;
    QList<QJSValue> folderRequests;
    QVariantMap lastOpenOptions;
    QList<QJSValue> saveRequests;
    QVariantMap lastSaveOptions;
    QStringList openedPaths;

    Q_INVOKABLE void ask(const QString& text, const QVariantMap&, const QJSValue& callback)
    {
        questions << Asked{text, callback};
    }
    Q_INVOKABLE void open(const QVariantMap& options, const QJSValue& callback)
    {
        lastOpenOptions = options;
        folderRequests << callback;
    }
    Q_INVOKABLE void save(const QVariantMap& options, const QJSValue& callback)
    {
        lastSaveOptions = options;
        saveRequests << callback;
    }
    Q_INVOKABLE bool openPath(const QString& path)
    {
        openedPaths << path;
        return true;
    }

    // Answers the oldest question / folder request still open.
    void answer(bool yes) { questions.takeFirst().callback.call({QJSValue(yes)}); }
    void chooseSavePath(const QString& path)
    {
        saveRequests.takeFirst().call(
            {path.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(path)});
    }
    void chooseFolder(const QString& path)
    {
        folderRequests.takeFirst().call(
            {path.isEmpty() ? QJSValue(QJSValue::NullValue) : QJSValue(path)});
    }
};

namespace WorkspaceFixtures {

// A live session as restore would hand it to the store.
inline SessionPtr session(const QString& id, const QString& project, qint64 createdAt,
                          SessionStatus status = SessionStatus::Idle)
{
    auto s = std::make_shared<Session>();
    s->id = id;
    s->cwd = project;
    s->projectPath = project;
    s->status = status;
    s->createdAt = createdAt;
    return s;
}

// A message of text alone.
inline Message textMessage(MessageRole role, const QString& body, const QString& uuid = {})
{
    Message m;
    m.role = role;
    m.uuid = uuid;
    m.content = SessionRecords::textContent(body);
    return m;
}

// Loads one of the app's views into a shown window over `services`, with `properties` set before
// it is made.
inline std::unique_ptr<QQuickView> show(AppServices* services, const QString& file,
                                        const QVariantMap& properties, QSize size = QSize(320, 640))
{
    auto view = std::make_unique<QQuickView>();
    view->engine()->addImportPath(QStringLiteral("qrc:/"));
    AppServices::attach(view->engine(), services);
    view->setInitialProperties(properties);
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/Orvan/") + file));
    if (view->status() != QQuickView::Ready) {
        qWarning() << view->errors();
        return nullptr;
    }
    view->resize(size);
    view->show();
    if (!QTest::qWaitForWindowExposed(view.get()))
        return nullptr;
    return view;
}

inline QQuickItem* item(QQuickView& view, const QString& name)
{
    return QuickItems::find(view.rootObject(), name);
}

// Finds items shown in popups too (they live under the window's overlay).
inline QQuickItem* anywhere(QQuickView& view, const QString& name)
{
    return QuickItems::find(view.contentItem(), name);
}

// Lets the scene lay out what changed since the last frame (items shown or hidden move the rest).
inline bool nextFrame(QQuickView& view)
{
    QSignalSpy frame(&view, &QQuickWindow::frameSwapped);
    view.update();
    return frame.wait(5000);
}

// Clicks the item where it is drawn in the next frame.
inline void click(QQuickView& view, QQuickItem* target, Qt::MouseButton button = Qt::LeftButton)
{
    QVERIFY(nextFrame(view));
    QTest::mouseClick(&view, button, {}, QuickItems::centreOf(target));
}

// Waits for the context menu named `menuName` to be open and laid out, then chooses the entry.
// Entries of an earlier opening may linger until they are deleted, so the one shown now is taken.
inline bool chooseFromMenu(QQuickView& view, const QString& menuName, const QString& label)
{
    QObject* menu = view.rootObject()->findChild<QObject*>(menuName);
    if (!menu || !QTest::qWaitFor([&] { return menu->property("opened").toBool(); }, 5000))
        return false;
    // The entries are stacked when the next frame is drawn.
    if (!nextFrame(view))
        return false;
    QList<QQuickItem*> entries;
    QuickItems::findAll(qvariant_cast<QQuickItem*>(menu->property("contentItem")),
                        "contextMenuEntry:" + label, entries);
    QQuickItem* entry = nullptr;
    for (QQuickItem* candidate : entries) {
        if (candidate->isVisible() && candidate->parentItem() &&
            candidate->parentItem()->parentItem())
            entry = candidate;
    }
    if (!entry)
        return false;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QuickItems::centreOf(entry));
    return QTest::qWaitFor([&] { return !menu->property("visible").toBool(); }, 5000);
}

} // namespace WorkspaceFixtures
