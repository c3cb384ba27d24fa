/*
 * Turns a Markdown text and a size variant into list model rows, one per rendered block. Both
 * setters end in rebuild(), which renders the whole text again and hands the new rows to applyRows
 * along with the rows held now, a key for matching them and changedRoles for comparing matched
 * pairs. Views then read single fields of a block through data(), by the role names given in
 * roleNames().
 */
#include "ui/conversation/MarkdownModel.h"

MarkdownModel::MarkdownModel(QObject* parent)
    : RowDiffModel(parent)
{
}

void MarkdownModel::setText(const QString& text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The rows are brought up to date before the signal, so a handler of textChanged already finds
    // the new blocks.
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
    // The key pairs position with kind: if the second block turns from rich to code, its key goes
    // from place 1, Rich to place 1, Code and no longer matches, while a rich block with new HTML
    // keeps its key and goes through changedRoles.
    const QList<Markdown::Block> blocks = Markdown::render(m_text, m_variant);
    QList<Row> next;
    next.reserve(blocks.size());
    for (qsizetype i = 0; i < blocks.size(); ++i)
        next.append({i, blocks[i]});
    // Blocks keep their place; one of another kind there needs another delegate.
    applyRows(
        m_rows, std::move(next),
        [](const Row& row) { return std::pair(row.place, int(row.block.kind)); },
        &MarkdownModel::changedRoles);
}

// Kind is not compared here because it is part of the row key, so two rows that match have the
// same kind. A new field of Block that gets a role needs a comparison here too.
QList<int> MarkdownModel::changedRoles(const Row& a, const Row& b)
{
    QList<int> roles;
    if (a.block.html != b.block.html)
        roles << HtmlRole;
    if (a.block.code != b.block.code)
        roles << CodeRole;
    if (a.block.language != b.block.language)
        roles << LanguageRole;
    if (a.block.spaceBefore != b.block.spaceBefore)
        roles << SpaceBeforeRole;
    return roles;
}

QList<Markdown::Block> MarkdownModel::blocks() const
{
    QList<Markdown::Block> blocks;
    blocks.reserve(m_rows.size());
    for (const Row& row : m_rows)
        blocks.append(row.block);
    return blocks;
}

int MarkdownModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant MarkdownModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Markdown::Block& block = m_rows[index.row()].block;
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
