#pragma once

// Small edits the store's actions share; each returns whether it changed anything, so an action
// that changes nothing tells nobody.

#include "common/JsonLines.h"

#include <QDateTime>
#include <QStringList>
#include <algorithm>
#include <optional>

class KeyValueStore;

namespace StoreEdits {

inline qint64 now()
{
    return QDateTime::currentMSecsSinceEpoch();
}

inline QString latin(const char* text)
{
    return QString::fromLatin1(text);
}

// The JSON stored under `key`, or nothing when it is missing or unreadable.
std::optional<Json> parseStored(KeyValueStore* store, const char* key);

// Takes the item at `from` out and puts it at `to` of the shortened list. An index outside the
// list moves nothing; a target past either end goes to that end.
inline bool moveItem(QStringList& list, int from, int to)
{
    if (from < 0 || from >= list.size())
        return false;
    const QString item = list.takeAt(from);
    list.insert(std::clamp(to, 0, int(list.size())), item);
    return true;
}

template <typename T> bool assign(T& field, const T& value)
{
    if (field == value)
        return false;
    field = value;
    return true;
}

template <typename Set> bool setMember(Set& set, const QString& key, bool present)
{
    if (set.contains(key) == present)
        return false;
    if (present)
        set.insert(key);
    else
        set.remove(key);
    return true;
}

} // namespace StoreEdits
