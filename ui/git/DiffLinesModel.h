#pragma once

#include "ui/git/GitDiff.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QSet>

// The diff viewer's rows: each shown line, and a bar for each folded run until the user opens it.
// The text is parsed and folded again only when it changes; the opened runs are forgotten when
// another file is shown. The view makes only the rows it draws, so a long diff costs no more to
// show than a short one.
class DiffLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by the git panel")

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "line" or "bar"
        TypeRole,                    // "add", "remove" or "context"
        OldNumRole,                  // text; empty for none
        NewNumRole,
        TextRole,
        BarTextRole, // "Show {n} hidden lines"
    };
    Q_ENUM(Role)

    explicit DiffLinesModel(QObject* parent = nullptr);

    void setDiff(const QString& path, const QString& text);
    const QString& path() const { return m_path; }

    // Shows the lines of the folded run at `row` (a bar's row) in its place.
    Q_INVOKABLE void open(int row);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        bool bar = false;
        int index = 0; // a line's index, or a bar's segment
    };
    QList<Row> rowsFor() const;

    QString m_path;
    QString m_text;
    QList<GitDiff::Line> m_lines;
    QList<GitDiff::Segment> m_segments;
    QSet<int> m_opened; // segments, by index
    QList<Row> m_rows;
};
