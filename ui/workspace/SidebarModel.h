#pragma once

#include "ui/common/RowDiff.h"

#include <QQmlEngine>
#include <QString>
#include <QVector>

// One row of the sidebar's list: a project's header or one of its sessions.
struct SidebarRow {
    QString kind; // "directory" or "session"
    QString id;   // the project path, or the session id
    QString projectPath;
    // Header rows.
    QString name;
    int count = 0;
    bool collapsed = false;
    // Session rows.
    QString status;
    QString displayName;
    int number = 0;
    QString contextUse;
    QString branch;
    bool isWorktree = false;
    bool active = false;
    QString countdownText; // empty unless debug mode is on
    QString countdownColor;
    // The session needs the user: "waiting" (a prompt) or "finished" (done, unseen); empty when
    // not. A header counts its sessions that do.
    QString attention;
    QString attentionText;
    int attentionCount = 0;

    QString key() const { return kind + QLatin1Char(':') + id; }
    bool operator==(const SidebarRow& other) const = default;
};

// The rows of the sidebar. A new list of rows is applied as the few removals, moves, insertions
// and changes that turn the old list into it, never as a reset, so that views keep their
// delegates (and a rename field its focus) across store changes.
class SidebarModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the sidebar's controller")
    Q_PROPERTY(int count READ count NOTIFY countChanged)
public:
    enum Role {
        KindRole = Qt::UserRole + 1,
        ItemIdRole,
        KeyRole,
        ProjectPathRole,
        NameRole,
        CountRole,
        CollapsedRole,
        StatusRole,
        DisplayNameRole,
        NumberRole,
        ContextUseRole,
        BranchRole,
        IsWorktreeRole,
        ActiveRole,
        CountdownTextRole,
        CountdownColorRole,
        AttentionRole,
        AttentionTextRole,
        AttentionCountRole,
    };

    explicit SidebarModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return static_cast<int>(m_rows.size()); }
    const QVector<SidebarRow>& rows() const { return m_rows; }
    // The row with that key, or -1.
    int indexOf(const QString& key) const;

    void setRows(const QVector<SidebarRow>& rows);

Q_SIGNALS:
    void countChanged();

private:
    static QList<int> changedRoles(const SidebarRow& a, const SidebarRow& b);

    QVector<SidebarRow> m_rows;
};
