#pragma once

#include "ui/state/AppStore.h"
#include "ui/state/Records.h"

#include <QString>

namespace Fixtures {

// JSON as text, so that QCOMPARE shows both sides when they differ.
inline QString dumpOf(const Json& value)
{
    return QString::fromStdString(value.dump());
}

inline Message text(const QString& role, const QString& body, qint64 timestamp = 1)
{
    Message m;
    m.role = role;
    m.content = SessionRecords::textContent(body);
    m.timestamp = timestamp;
    return m;
}

inline Message toolUse(const QString& tool, const Json& input = Json::object())
{
    Message m;
    m.role = QStringLiteral("assistant");
    m.content = Json::array({Json{{"type", "tool_use"},
                                  {"toolUseId", "tu-" + tool.toStdString()},
                                  {"toolName", tool.toStdString()},
                                  {"toolInput", input}}});
    m.timestamp = 2;
    return m;
}

inline SessionPtr session(const QString& id, const QString& cwd, const QStringList& texts = {},
                          SessionStatus status = SessionStatus::Idle)
{
    auto s = std::make_shared<Session>();
    s->id = id;
    s->cwd = cwd;
    s->projectPath = cwd;
    s->status = status;
    s->createdAt = 1000;
    for (const QString& t : texts)
        s->messages.append(std::make_shared<const Message>(text(QStringLiteral("user"), t)));
    return s;
}

// Counts notifications and keeps the last pair of states.
struct Recorder {
    int calls = 0;
    StatePtr next;
    StatePtr previous;
    std::function<void()> stop;

    explicit Recorder(AppStore& store)
    {
        stop = store.subscribe([this](const StatePtr& n, const StatePtr& p) {
            ++calls;
            next = n;
            previous = p;
        });
    }
    ~Recorder() { stop(); }
};

} // namespace Fixtures
