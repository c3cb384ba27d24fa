/*
 * Offers the models to choose from, marks the current one and labels it, all computed on demand
 * from the chosen value and the legacy setting. takeServices() copies that setting from the store
 * and follows it; a change of either input emits the one signal that all properties share.
 */
#include "ui/conversation/ModelPickerController.h"

#include "ui/state/AppStore.h"
#include "ui/state/ModelCatalogue.h"

ModelPickerController::ModelPickerController(QObject* parent)
    : QObject(parent)
{
}

ModelPickerController::~ModelPickerController() = default;

void ModelPickerController::takeServices(AppServices* services)
{
    AppStore* store = services ? services->store() : nullptr;
    if (!store)
        return;
    m_showLegacy = store->getState()->settings.showLegacyModels;
    // Other store changes leave the copy equal and emit nothing, so the entries are not rebuilt
    // for them.
    m_subscription = StoreSubscription(store, [this](const StatePtr& next, const StatePtr&) {
        if (next->settings.showLegacyModels != m_showLegacy) {
            m_showLegacy = next->settings.showLegacyModels;
            Q_EMIT changed();
        }
    });
}

void ModelPickerController::setValue(const QString& value)
{
    if (value == m_value)
        return;
    m_value = value;
    Q_EMIT changed();
}

QString ModelPickerController::label() const
{
    return ModelCatalogue::label(m_value, m_showLegacy);
}

QVariantList ModelPickerController::entries() const
{
    QVariantList list;
    // A value that is not among the offered models leaves every entry unmarked.
    for (const ModelInfo& model : ModelCatalogue::offered(m_showLegacy)) {
        list.append(QVariant::fromValue(
            ModelEntry{model.id, ModelCatalogue::label(model.id, true), model.id == m_value}));
    }
    return list;
}
