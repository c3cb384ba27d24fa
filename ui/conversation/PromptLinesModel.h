#pragma once

#include "ui/common/RowDiff.h"
#include "ui/conversation/LineDiff.h"

#include <QQmlEngine>
#include <QStringList>

// Lines of the edit prompt's diff or the write prompt's content.
class PromptLinesModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { KindRole = Qt::UserRole + 1, MarkerRole, TextRole, NumberRole };
    Q_ENUM(Role)

    explicit PromptLinesModel(QObject* parent = nullptr);

    // A line that stays keeps its row; one that moves redraws its number.
    void setDiff(QList<LineDiff::Line> lines);
    void setContent(const QStringList& lines);
    void clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    struct Row {
        LineDiff::Line::Kind kind = LineDiff::Line::Context;
        QString text;
        bool diff = true;
        int number = 0; // from 1
        int repeat = 0; // the same line seen this many times before: equal lines keep their order
    };
    void setRows(QList<Row> rows);
    static QList<int> changedRoles(const Row& a, const Row& b);

    QList<Row> m_rows;
};
