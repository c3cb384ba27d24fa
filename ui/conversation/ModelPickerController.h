#pragma once

#include "ui/common/AppServices.h"
#include "ui/state/AppStore.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>

// One model a picker offers.
struct ModelEntry {
    Q_GADGET
    Q_PROPERTY(QString id MEMBER id CONSTANT)
    Q_PROPERTY(QString label MEMBER label CONSTANT)
    Q_PROPERTY(bool current MEMBER current CONSTANT)
public:
    QString id;
    QString label;
    bool current = false; // the picker's value
};

// The entries of a model picker and the label of its current model.
class ModelPickerController : public QObject, public UsesServices {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString value READ value WRITE setValue NOTIFY changed)
    Q_PROPERTY(QString label READ label NOTIFY changed)
    // ModelEntry values in catalogue order.
    Q_PROPERTY(QVariantList entries READ entries NOTIFY changed)

public:
    explicit ModelPickerController(QObject* parent = nullptr);
    ~ModelPickerController() override;

    void takeServices(AppServices* services) override;

    QString value() const { return m_value; }
    void setValue(const QString& value);
    QString label() const;
    QVariantList entries() const;

Q_SIGNALS:
    void changed();

private:
    QString m_value;
    bool m_showLegacy = false;
    StoreSubscription m_subscription;
};
