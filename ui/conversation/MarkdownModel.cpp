#include "ui/conversation/MarkdownModel.h"

MarkdownModel::MarkdownModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void MarkdownModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    rebuild();
    Q_EMIT textChanged();
}

void MarkdownModel::setSmall(bool small)
{
    const auto variant = small ? Markdown::Variant::Small : Markdown::Variant::Regular;
    if (variant == m_variant)
        return;
    m_variant = variant;
    rebuild();
    Q_EMIT smallChanged();
}

void MarkdownModel::rebuild()
{
    QList<Markdown::Block> next = Markdown::render(m_text, m_variant);
    const qsizetype common = std::min(m_blocks.size(), next.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (m_blocks[i] == next[i])
            continue;
        if (m_blocks[i].kind != next[i].kind) {
            // Another kind needs another delegate.
            beginRemoveRows({}, int(i), int(i));
            m_blocks.removeAt(i);
            endRemoveRows();
            beginInsertRows({}, int(i), int(i));
            m_blocks.insert(i, next[i]);
            endInsertRows();
            continue;
        }
        QList<int> roles;
        if (m_blocks[i].html != next[i].html)
            roles << HtmlRole;
        if (m_blocks[i].code != next[i].code)
            roles << CodeRole;
        if (m_blocks[i].language != next[i].language)
            roles << LanguageRole;
        if (m_blocks[i].spaceBefore != next[i].spaceBefore)
            roles << SpaceBeforeRole;
        m_blocks[i] = next[i];
        const QModelIndex at = index(int(i));
        Q_EMIT dataChanged(at, at, roles);
    }
    if (next.size() > m_blocks.size()) {
        beginInsertRows({}, int(m_blocks.size()), int(next.size() - 1));
        for (qsizetype i = m_blocks.size(); i < next.size(); ++i)
            m_blocks.append(next[i]);
        endInsertRows();
    } else if (next.size() < m_blocks.size()) {
        beginRemoveRows({}, int(next.size()), int(m_blocks.size() - 1));
        m_blocks.resize(next.size());
        endRemoveRows();
    }
}

int MarkdownModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_blocks.size());
}

QVariant MarkdownModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Markdown::Block& block = m_blocks[index.row()];
    switch (role) {
    case KindRole:
        return block.kind == Markdown::Block::Kind::Code ? QStringLiteral("code")
                                                         : QStringLiteral("rich");
    case HtmlRole:
        return block.html;
    case CodeRole:
        return block.code;
    case LanguageRole:
        return block.language;
    case SpaceBeforeRole:
        return block.spaceBefore;
    default:
        return {};
    }
}

QHash<int, QByteArray> MarkdownModel::roleNames() const
{
    return {{KindRole, "kind"},
            {HtmlRole, "html"},
            {CodeRole, "code"},
            {LanguageRole, "language"},
            {SpaceBeforeRole, "spaceBefore"}};
}

QVariantMap MarkdownStyle::codeStyle(bool small)
{
    const Markdown::CodeStyle style =
        Markdown::codeStyle(small ? Markdown::Variant::Small : Markdown::Variant::Regular);
    return {{QStringLiteral("fontPixels"), style.fontPixels},
            {QStringLiteral("paddingVertical"), style.paddingVertical},
            {QStringLiteral("paddingHorizontal"), style.paddingHorizontal}};
}
