/*
 * Builds the messages, sessions and JSON text that store tests compare, and records what a store
 * tells its subscribers. The builders fill in fixed times and ids, so expected results can be
 * written by hand. A Recorder subscribes when it is made and unsubscribes when it is destroyed, so
 * it has to go before its store does.
 */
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

inline QString dumpOf(const Content& content)
{
    return dumpOf(SessionRecords::contentToJson(content));
}

// A role by its saved name ("user", "assistant", "system").
inline MessageRole role(const QString& name)
{
    // An unrecognised name gives User, so a misspelt role shows up as a wrong message and not as
    // an error here.
    return MessageRoles::parse(name).value_or(MessageRole::User);
}

inline Message text(const QString& role, const QString& body, qint64 timestamp = 1)
{
    Message m;
    m.role = Fixtures::role(role);
    m.content = SessionRecords::textContent(body);
    m.timestamp = timestamp;
    return m;
}

// The id follows from the tool name: "Bash" gives "tu-Bash", so two uses of one tool share an id.
inline Message toolUse(const QString& tool, const Json& input = Json::object())
{
    Message m;
    m.role = MessageRole::Assistant;
    m.content =
        SessionRecords::contentFromJson(Json::array({Json{{"type", "tool_use"},
                                                          {"toolUseId", "tu-" + tool.toStdString()},
                                                          {"toolName", tool.toStdString()},
                                                          {"toolInput", input}}}));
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
        // The callback captures this, so a Recorder must stay at its address while subscribed.
        stop = store.subscribe([this](const StatePtr& n, const StatePtr& p) {
            ++calls;
            next = n;
            previous = p;
        });
    }
    ~Recorder() { stop(); }
};

} // namespace Fixtures
