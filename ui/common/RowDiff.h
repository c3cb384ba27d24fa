#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QList>
#include <QSet>

// A list model that takes a new list of rows as the few removals, moves, insertions and changes
// that turn its rows into it, never as a reset: views keep the delegates of the rows they keep,
// and redraw only the roles that changed.
class RowDiffModel : public QAbstractListModel {
    // Its own meta-object, so that QML tooling sees the models built on it as list models.
    Q_OBJECT

public:
    using QAbstractListModel::QAbstractListModel;

protected:
    // `next` replaces the rows from `from` on; the rows before it stay as they are. Rows match by
    // `keyOf(row)`; a kept row takes the new one's fields and is redrawn for the roles
    // `changedRoles(old, next)` names, not at all when it names none.
    //
    // The common head and tail are kept without looking further, as streaming changes only the
    // end. In between, at each place: a row of the same key is kept; an old row no new one
    // wants is replaced by a new row no old one had, one for one; otherwise old rows nobody
    // wants go, new rows nobody had come in, and a row wanted here that stands further down is
    // moved up.
    template <typename Row, typename KeyOf, typename ChangedRoles>
    void applyRows(QList<Row>& rows, QList<Row> next, KeyOf keyOf, ChangedRoles changedRoles,
                   qsizetype from = 0)
    {
        const qsizetype oldCount = rows.size() - from;
        const qsizetype newCount = next.size();
        auto keep = [&](qsizetype at, Row& row) {
            const QList<int> roles = changedRoles(std::as_const(rows[at]), std::as_const(row));
            rows[at] = std::move(row);
            if (!roles.isEmpty())
                Q_EMIT dataChanged(index(int(at)), index(int(at)), roles);
        };
        qsizetype head = 0;
        while (head < oldCount && head < newCount && keyOf(rows[from + head]) == keyOf(next[head]))
            ++head;
        qsizetype tail = 0;
        while (tail < oldCount - head && tail < newCount - head &&
               keyOf(rows[rows.size() - 1 - tail]) == keyOf(next[newCount - 1 - tail]))
            ++tail;
        for (qsizetype i = 0; i < head; ++i)
            keep(from + i, next[i]);

        const qsizetype at = from + head;
        qsizetype oldEnd = rows.size() - tail; // the end of the old rows not yet placed
        const qsizetype newMiddle = newCount - head - tail;
        // Only new rows or only old ones in between, as when a list fills or empties.
        if (oldEnd == at && newMiddle > 0) {
            beginInsertRows({}, int(at), int(at + newMiddle - 1));
            rows.insert(at, newMiddle, Row());
            std::move(next.begin() + head, next.begin() + head + newMiddle, rows.begin() + at);
            endInsertRows();
        } else if (oldEnd > at && newMiddle == 0) {
            beginRemoveRows({}, int(at), int(oldEnd - 1));
            rows.remove(at, oldEnd - at);
            endRemoveRows();
        } else if (oldEnd > at) {
            using Key = std::decay_t<decltype(keyOf(next[0]))>;
            QSet<Key> oldKeys, newKeys;
            for (qsizetype i = at; i < oldEnd; ++i)
                oldKeys.insert(keyOf(rows[i]));
            for (qsizetype i = head; i < head + newMiddle; ++i)
                newKeys.insert(keyOf(next[i]));
            auto insert = [&](qsizetype place, qsizetype first, qsizetype count) {
                beginInsertRows({}, int(place), int(place + count - 1));
                for (qsizetype i = 0; i < count; ++i)
                    rows.insert(place + i, std::move(next[first + i]));
                oldEnd += count;
                endInsertRows();
            };
            auto remove = [&](qsizetype place, qsizetype count) {
                beginRemoveRows({}, int(place), int(place + count - 1));
                rows.remove(place, count);
                oldEnd -= count;
                endRemoveRows();
            };
            for (qsizetype i = head; i < head + newMiddle;) {
                const qsizetype place = from + i;
                const Key key = keyOf(next[i]);
                if (place < oldEnd && keyOf(rows[place]) == key) {
                    keep(place, next[i]);
                    ++i;
                    continue;
                }
                const bool oldUnwanted = place < oldEnd && !newKeys.contains(keyOf(rows[place]));
                const bool newFresh = !oldKeys.contains(key);
                if (oldUnwanted && newFresh) {
                    remove(place, 1);
                    insert(place, i, 1);
                    ++i;
                } else if (oldUnwanted) {
                    qsizetype end = place + 1;
                    while (end < oldEnd && !newKeys.contains(keyOf(rows[end])))
                        ++end;
                    remove(place, end - place);
                } else if (newFresh) {
                    qsizetype end = i + 1;
                    while (end < head + newMiddle && !oldKeys.contains(keyOf(next[end])))
                        ++end;
                    insert(place, i, end - i);
                    i = end;
                } else {
                    qsizetype found = place + 1;
                    while (found < oldEnd && !(keyOf(rows[found]) == key))
                        ++found;
                    if (found < oldEnd) {
                        beginMoveRows({}, int(found), int(found), {}, int(place));
                        rows.move(found, place);
                        endMoveRows();
                        keep(place, next[i]);
                    } else { // a key given twice: the old row went to its first place
                        insert(place, i, 1);
                    }
                    ++i;
                }
            }
            // Old rows left over: nobody wanted them, or a key given twice was given once now.
            if (oldEnd > from + head + newMiddle)
                remove(from + head + newMiddle, oldEnd - (from + head + newMiddle));
        }

        for (qsizetype i = 0; i < tail; ++i)
            keep(rows.size() - tail + i, next[newCount - tail + i]);
    }
};
