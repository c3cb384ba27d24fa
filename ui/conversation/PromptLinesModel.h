#pragma once

#include "ui/conversation/LineDiff.h"

#include <QAbstractListModel>
#include <QQmlEngine>
#include <QStringList>

// Lines of the edit prompt's diff or the write prompt's content.
class PromptLinesModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { KindRole = Qt::UserRole + 1, MarkerRole, TextRole, NumberRole };
    Q_ENUM(Role)

    explicit PromptLinesModel(QObject* parent = nullptr);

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
    };
    QList<Row> m_rows;
    bool m_diff = true;
};
