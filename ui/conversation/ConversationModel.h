#pragma once

#include "ui/common/RowDiff.h"
#include "ui/conversation/ConversationItems.h"
#include "ui/conversation/ToolViews.h"
#include "ui/state/AppState.h"

#include <QAbstractListModel>
#include <QHash>
#include <QQmlEngine>
#include <QSet>

// What the items of one assistant message read besides the message itself.
struct ConversationContext {
    const ConversationItems::Derived* derived = nullptr;
    // Which user message holds each call's result: a cheap way to see a result arrive.
    const QHash<QString, MessagePtr>* resultHolders = nullptr;
    QString planText;
    QString planSummary;
    StatePtr state;
    QList<QList<Json>> agentLists; // the agent colours of sub-agent cards
    // Counts the derivations and agent lists: sub-agent cards read both.
    quint64 generation = 0;
    // The session is at work: calls without results are still running, a plan is still being
    // finished.
    bool working = true;
};

// Open flags of rows drawn inside other rows (a group's calls, a sub-agent card's messages and
// nested cards), by the key of what they show. They outlive the delegates that show them, which a
// list destroys as they scroll away. Bindings read `revision` to follow changes.
class OpenFlags : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int revision READ revision NOTIFY changed)
public:
    using QObject::QObject;

    int revision() const { return m_revision; }
    Q_INVOKABLE bool isOpen(const QString& key) const { return m_open.contains(key); }
    Q_INVOKABLE void setOpen(const QString& key, bool open);
    void clear();

Q_SIGNALS:
    void changed();

private:
    QSet<QString> m_open;
    int m_revision = 0;
};

// The items of one assistant message, in order: Markdown text, tool call rows, groups of
// read-only calls, sub-agent cards and the plan views. Updated in place as the message streams
// or its results arrive, so that only the rows that changed are redrawn.
class MessageItemsModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the conversation")
public:
    enum Role { KindRole = Qt::UserRole + 1, KeyRole, TextRole, CursorRole, ViewRole, OpenRole };

    explicit MessageItemsModel(QObject* parent = nullptr);

    // Kinds: "markdown", "toolCall", "group", "subAgent", "planMarker", "planCard".
    void update(const MessagePtr& message, const ConversationContext& context);
    // Again with the same message, for a change of what it reads besides it.
    void refresh(const ConversationContext& context);
    // Its rows show the plan text or the plan summary, or whether the session is at work.
    bool readsPlan() const { return m_readsPlan; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    Q_INVOKABLE void setOpen(const QString& key, bool open);

    // What the rows read of the conversation besides the message: when none of it changed,
    // `update` has nothing to do.
    struct Inputs {
        MessagePtr message;
        QList<MessagePtr> dependencies; // the messages holding its calls' results
        QString planText, planSummary;  // with a plan card only
        quint64 generation = 0;         // with sub-agent cards only
        bool working = true;            // with calls still unanswered or a plan card only
        bool operator==(const Inputs&) const = default;
    };

private:
    struct Row {
        QString kind;
        QString key;
        QString text;
        bool cursor = false;
        ToolViews::ItemView view;
        bool operator==(const Row&) const = default;
    };
    static QList<int> changedRoles(const Row& a, const Row& b);
    QList<Row> buildRows(const Message& message, const ConversationContext& context) const;

    Inputs m_inputs;
    bool m_readsPlan = false;
    QList<Row> m_rows;
    QSet<QString> m_open;
};

// The rows of a session's conversation: messages, groups of read-only calls across messages, and
// debug entries in debug mode. A new message list changes only the rows it touched.
class ConversationModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the session view")
    Q_PROPERTY(OpenFlags* nestedOpen READ nestedOpen CONSTANT)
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
    // The open flags of the rows inside rows; shut again when another session is shown.
    OpenFlags* nestedOpen() { return &m_nestedOpen; }

    const ConversationItems::Derived& derived() const { return m_derived; }
    // The session whose rows these are; empty for none.
    const QString& sessionId() const { return m_sessionId; }

private:
    struct Row {
        ConversationItems::DisplayItem item;
        QString key;
        qsizetype start = -1;      // the index of its first top-level message
        QList<MessagePtr> holders; // a group's: the messages holding its calls' results
        // An assistant message's items, made when first read and kept while its key is shown:
        // most rows of a long conversation are never drawn. Owned by `m_itemsParent`.
        mutable MessageItemsModel* items = nullptr;
    };
    static Row makeRow(const ConversationItems::DisplayItem& item, qsizetype topLevelIndex,
                       qsizetype debugIndex);
    static QList<int> changedRoles(const Row& a, const Row& b);
    // The rows from `fromRow` on, made afresh from the top-level messages from `start` on.
    QList<Row> rowsFrom(qsizetype start, const QList<DebugEntryPtr>& debug, bool debugMode) const;
    // Gives the assistant rows of `next` the items of the old row with the same key from
    // `fromRow` on, updated.
    void giveItems(QList<Row>& next, qsizetype fromRow);
    // Deletes the items no row holds: their rows went, or a view read an old row while the rows
    // were being replaced.
    void dropUnheldItems();
    void refreshPlanReaders(qsizetype upToRow);
    void redrawGroupRows();

    QString m_sessionId;
    bool m_debugMode = false;
    DebugLog m_debugLog; // the entries the rows were made with
    MessageList m_messages;
    ConversationItems::Derived m_derived;
    QHash<QString, MessagePtr> m_resultHolders;
    ConversationContext m_context;
    QHash<QString, QList<Json>> m_agents; // shared with the state they came from
    QStringList m_agentDirectories;
    QList<Row> m_rows;
    QSet<QString> m_open;
    OpenFlags m_nestedOpen;
    // Reading a row's items may make them, so their parent is not the model seen through const.
    mutable QObject m_itemsParent;
};
