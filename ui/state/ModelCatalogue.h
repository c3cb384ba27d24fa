#pragma once

#include <QList>
#include <QString>

struct ModelInfo {
    QString id;
    QString name;
    bool legacy = false;
};

namespace ModelCatalogue {

// Every model the pickers know, in the order they show them.
const QList<ModelInfo>& models();
// What the pickers offer: the legacy models only while they are asked for.
QList<ModelInfo> offered(bool showLegacyModels);
QString defaultModelId();
bool contains(const QString& id);
// The name, with " (Legacy)" for a legacy model; the bare id for a model not offered.
QString label(const QString& id, bool showLegacyModels);

} // namespace ModelCatalogue
