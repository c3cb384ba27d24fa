#pragma once

#include "ui/conversation/ConversationItems.h"
#include "ui/state/AppState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QPointer>
#include <QQmlEngine>
#include <QSet>
#include <QVariantMap>

// What the items of one assistant message read besides the message itself.
struct ConversationContext {
    const ConversationItems::Derived* derived = nullptr;
    // Which user message holds each call's result: a cheap way to see a result arrive.
    const QHash<QString, const Message*>* resultHolders = nullptr;
    QString planText;
    QString planSummary;
    StatePtr state;
    QList<QList<Json>> agentLists; // the agent colours of sub-agent cards
};

// A list model whose rows keep their place by key: a new list keeps the common head and tail,
// replaces the middle, and redraws only the kept rows whose content changed.
class KeyedListModel : public QAbstractListModel {
public:
    using QAbstractListModel::QAbstractListModel;

protected:
    template <typename Row, typename SameKey, typename Changed>
    void applyRows(QList<Row>& rows, QList<Row> next, SameKey sameKey, Changed changed)
    {
        qsizetype head = 0;
        while (head < rows.size() && head < next.size() && sameKey(rows[head], next[head]))
            ++head;
        qsizetype tail = 0;
        while (tail < rows.size() - head && tail < next.size() - head &&
               sameKey(rows[rows.size() - 1 - tail], next[next.size() - 1 - tail]))
            ++tail;
        const qsizetype oldMiddle = rows.size() - head - tail;
        const qsizetype newMiddle = next.size() - head - tail;
        if (oldMiddle > 0) {
            beginRemoveRows({}, int(head), int(head + oldMiddle - 1));
            rows.remove(head, oldMiddle);
            endRemoveRows();
        }
        if (newMiddle > 0) {
            beginInsertRows({}, int(head), int(head + newMiddle - 1));
            for (qsizetype i = 0; i < newMiddle; ++i)
                rows.insert(head + i, next[head + i]);
            endInsertRows();
        }
        for (qsizetype i = 0; i < rows.size(); ++i) {
            const bool differs = changed(rows[i], next[i]);
            rows[i] = std::move(next[i]);
            if (differs)
                Q_EMIT dataChanged(index(int(i)), index(int(i)));
        }
    }
};

// The items of one assistant message, in order: Markdown text, tool call rows, groups of
// read-only calls, sub-agent cards and the plan views. Updated in place as the message streams
// or its results arrive, so that only the rows that changed are redrawn.
class MessageItemsModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation")
public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, TextRole, CursorRole, ViewRole, OpenRole };

    explicit MessageItemsModel(QObject* parent = nullptr);

    // Kinds: "markdown", "toolCall", "group", "subAgent", "planMarker", "planCard".
    void update(const MessagePtr& message, const ConversationContext& context, bool force);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setOpen(const QString& key, bool open);

    // What the rows read of the conversation besides the message: when none of it changed,
    // `update` has nothing to do.
    struct Inputs {
        MessagePtr message;
        QList<const void*> dependencies;
        bool operator==(const Inputs&) const = default;
    };

private:
    struct Row {
        QString kind;
        QString key;
        QString text;
        bool cursor = false;
        QVariantMap view;
        bool operator==(const Row&) const = default;
    };
    QList<Row> buildRows(const Message& message, const ConversationContext& context) const;

    Inputs m_inputs;
    QList<Row> m_rows;
    QSet<QString> m_open;
};

// The rows of a session's conversation: messages, groups of read-only calls across messages, and
// debug entries in debug mode. A new message list changes only the rows it touched.
class ConversationModel : public KeyedListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the session view")
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        KeyRole,
        RoleRole,
        TypedRole,
        TextsRole,
        ItemsRole,
        GroupRole,
        DebugSendRole,
        DebugLabelRole,
        DebugTimeRole,
        DebugJsonRole,
        OpenRole,
    };

    explicit ConversationModel(QObject* parent = nullptr);
    ~ConversationModel() override;

    // Shows `session` (null: nothing). Another session than before starts afresh, with every
    // row shut again; the same session changes only what differs.
    void setSession(const SessionPtr& session, bool debugMode, const StatePtr& state,
                    const QString& planText);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setOpen(const QString& key, bool open);

    const ConversationItems::Derived& derived() const { return m_derived; }

private:
    struct Row {
        ConversationItems::DisplayItem item;
        QString key;
        QList<const void*> identity; // what the row shows; a change redraws it
    };
    static Row makeRow(const ConversationItems::DisplayItem& item, qsizetype topLevelIndex,
                       qsizetype debugIndex);
    MessageItemsModel* itemsFor(const Row& row) const;
    void refreshItemModels(bool force);

    QString m_sessionId;
    bool m_debugMode = false;
    MessageList m_messages;
    ConversationItems::Derived m_derived;
    QHash<QString, const Message*> m_resultHolders;
    ConversationContext m_context;
    QHash<QString, QList<Json>> m_agents; // shared with the state they came from
    QStringList m_agentDirectories;
    QList<Row> m_rows;
    QSet<QString> m_open;
    mutable QHash<QString, QPointer<MessageItemsModel>> m_itemModels;
};
