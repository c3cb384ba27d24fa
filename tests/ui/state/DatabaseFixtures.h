#pragma once

#include "ui/state/SessionDatabase.h"

#include <QTest>
#include <functional>
#include <optional>

namespace Fixtures {

// Runs an asynchronous database call to its end.
template <typename T> Result<T> await(std::function<void(std::function<void(Result<T>)>)> start)
{
    std::optional<Result<T>> outcome;
    start([&](Result<T> r) { outcome.emplace(std::move(r)); });
    if (!QTest::qWaitFor([&] { return outcome.has_value(); }, 30000))
        return Failure{QStringLiteral("timed out")};
    return std::move(*outcome);
}

// The messages a saved session holds in the file.
inline Result<MessageList> savedMessagesOf(SessionDatabase& db, const QString& id)
{
    return await<MessageList>([&](auto done) { db.loadSessionMessages(id, done); });
}

} // namespace Fixtures
