/*
 * Holds the fixed table of models and answers lookups on it. offered() copies out the entries
 * allowed by the legacy flag and label() searches that copy, while contains() searches the whole
 * table. With legacy models off, contains() therefore accepts "claude-opus-4-1-20250805" while
 * label() gives back that bare id.
 */
#include "ui/state/ModelCatalogue.h"

namespace ModelCatalogue {

const QList<ModelInfo>& models()
{
    // Built on the first call and shared by later ones, so the returned reference stays valid
    // between calls.
    static const QList<ModelInfo> list{
        {QStringLiteral("claude-opus-4-6"), QStringLiteral("Opus 4.6"), false},
        {QStringLiteral("claude-sonnet-4-5-20250929"), QStringLiteral("Sonnet 4.5"), false},
        {QStringLiteral("claude-haiku-4-5-20251001"), QStringLiteral("Haiku 4.5"), false},
        {QStringLiteral("claude-opus-4-5-20251101"), QStringLiteral("Opus 4.5"), true},
        {QStringLiteral("claude-opus-4-1-20250805"), QStringLiteral("Opus 4.1"), true},
        {QStringLiteral("claude-sonnet-4-20250514"), QStringLiteral("Sonnet 4"), true},
        {QStringLiteral("claude-opus-4-20250514"), QStringLiteral("Opus 4"), true},
        {QStringLiteral("claude-3-7-sonnet-20250219"), QStringLiteral("Sonnet 3.7"), true},
        {QStringLiteral("claude-3-haiku-20240307"), QStringLiteral("Haiku 3"), true},
    };
    return list;
}

QList<ModelInfo> offered(bool showLegacyModels)
{
    QList<ModelInfo> result;
    for (const ModelInfo& model : models()) {
        if (showLegacyModels || !model.legacy)
            result.append(model);
    }
    return result;
}

QString defaultModelId()
{
    // Has to equal the id of a non-legacy entry in models(), so that offered() includes it under
    // either setting.
    return QStringLiteral("claude-sonnet-4-5-20250929");
}

bool contains(const QString& id)
{
    for (const ModelInfo& model : models()) {
        if (model.id == id)
            return true;
    }
    return false;
}

QString label(const QString& id, bool showLegacyModels)
{
    for (const ModelInfo& model : offered(showLegacyModels)) {
        if (model.id == id)
            return model.legacy ? model.name + QStringLiteral(" (Legacy)") : model.name;
    }
    return id;
}

} // namespace ModelCatalogue
