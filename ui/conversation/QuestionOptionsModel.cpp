/*
 * Serves the options of one question to a view and keeps repaints small. Callers pass the complete
 * list with its marks each time; setOptions compares it with the held one and either updates
 * single marks or resets the model.
 */
#include "ui/conversation/QuestionOptionsModel.h"

#include <algorithm>

QuestionOptionsModel::QuestionOptionsModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void QuestionOptionsModel::setOptions(QList<Option> options)
{
    const bool sameOptions =
        options.size() == m_options.size() &&
        std::equal(options.begin(), options.end(), m_options.begin(),
                   [](const Option& a, const Option& b) {
                       // The selected flag is left out on purpose: with the struct's own
                       // comparison each click would count as a new list and reset the model.
                       return a.label == b.label && a.description == b.description;
                   });
    if (!sameOptions) {
        beginResetModel();
        m_options = std::move(options);
        endResetModel();
        return;
    }
    // Both lists have the same length and order here, so one index fits both.
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options[i].selected == m_options[i].selected)
            continue;
        m_options[i].selected = options[i].selected;
        // Naming the role lets the view leave label and description alone.
        Q_EMIT dataChanged(index(int(i)), index(int(i)), {SelectedRole});
    }
}

int QuestionOptionsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_options.size());
}

QVariant QuestionOptionsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Option& option = m_options[index.row()];
    switch (role) {
    case LabelRole:
        return option.label;
    case DescriptionRole:
        return option.description;
    case SelectedRole:
        return option.selected;
    default:
        return {};
    }
}

QHash<int, QByteArray> QuestionOptionsModel::roleNames() const
{
    return {{LabelRole, "label"}, {DescriptionRole, "description"}, {SelectedRole, "selected"}};
}
