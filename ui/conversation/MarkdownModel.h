#pragma once

#include "ui/common/RowDiff.h"
#include "ui/conversation/Markdown.h"

#include <QQmlEngine>

// The blocks of one Markdown text as rows. Setting a new text (as streaming does every few
// milliseconds) changes only the rows whose block changed, so the views re-lay out only those:
// a changed block is a data change, a block of another kind is removed and inserted again, and
// blocks are added or removed at the end.
class MarkdownModel : public RowDiffModel {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(bool small READ small WRITE setSmall NOTIFY smallChanged)

public:
    enum Role {
        KindRole = Qt::UserRole + 1, // "rich" or "code"
        HtmlRole,
        CodeRole,
        LanguageRole,
        SpaceBeforeRole,
    };
    Q_ENUM(Role)

    explicit MarkdownModel(QObject* parent = nullptr);

    QString text() const { return m_text; }
    void setText(const QString& text);
    bool small() const { return m_variant == Markdown::Variant::Small; }
    void setSmall(bool small);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

    QList<Markdown::Block> blocks() const;

Q_SIGNALS:
    void textChanged();
    void smallChanged();

private:
    struct Row {
        qsizetype place = 0;
        Markdown::Block block;
    };
    static QList<int> changedRoles(const Row& a, const Row& b);
    void rebuild();

    QString m_text;
    Markdown::Variant m_variant = Markdown::Variant::Regular;
    QList<Row> m_rows;
};

// How the views draw standalone code blocks.
class MarkdownStyle : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
public:
    explicit MarkdownStyle(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static Markdown::CodeStyle codeStyle(bool small)
    {
        return Markdown::codeStyle(small ? Markdown::Variant::Small : Markdown::Variant::Regular);
    }
};
