#pragma once

#include <QAbstractListModel>
#include <QQmlEngine>

// The options of the question on screen, with whether each is selected. A change of selections
// redraws only the rows whose mark changed.
class QuestionOptionsModel : public QAbstractListModel {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("Made by its controller")

public:
    enum Role { LabelRole = Qt::UserRole + 1, DescriptionRole, SelectedRole };
    Q_ENUM(Role)

    struct Option {
        QString label;
        QString description;
        bool selected = false;
        bool operator==(const Option&) const = default;
    };

    explicit QuestionOptionsModel(QObject* parent = nullptr);

    // The same options again change only their marks; other options replace the rows.
    void setOptions(QList<Option> options);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QHash<int, QByteArray> roleNames() const override;

private:
    QList<Option> m_options;
};
