#pragma once

#include "ui/common/RowDiff.h"

#include <QColor>
#include <QQmlEngine>

// One of the git panel's lists: the changed files, or the commits with the files of the open one
// under it. A new list arrives as the few row changes that make it, so a refresh that changed
// nothing touches no row.
class GitListModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the git panel")

public:
    enum class Kind { File, Commit, CommitFile, Loading, Empty };
    Q_ENUM(Kind)

    struct Row {
        Kind kind = Kind::File;
        QString path; // a file's
        QString chipText;
        QColor chipColor;
        bool checked = false;
        bool active = false; // its diff is shown, or (a commit) it is open
        QString hash;        // a commit's, and its files'
        QString shortHash;
        QString message;
        QString author;
        QString age;

        bool operator==(const Row&) const = default;
    };

    enum Role {
        KindRole = Qt::UserRole + 1, // "file", "commit", "commitFile", "loading", "empty"
        PathRole,
        ChipTextRole,
        ChipColorRole, // transparent: the chip has no colour of its own
        CheckedRole,
        ActiveRole,
        HashRole,
        ShortHashRole,
        MessageRole,
        AuthorRole,
        AgeRole,
    };
    Q_ENUM(Role)

    using RowDiffModel::RowDiffModel;

    void setRows(QList<Row> rows);
    const QList<Row>& rows() const { return m_rows; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Row> m_rows;
};
