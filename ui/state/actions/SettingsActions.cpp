// The settings slice: each change is written to the key-value store first, then to the state.

#include "common/JsonRead.h"
#include "ui/state/AppStore.h"
#include "ui/state/ModelCatalogue.h"
#include "ui/state/StoreEdits.h"
#include "ui/storage/KeyValueStore.h"

using namespace StoreEdits;

// Each setting starts from its default and is replaced only by a stored value of the right type,
// so a missing or damaged record loads as plain defaults instead of failing.
void AppStore::readSettingsFromStore()
{
    const auto record = parseStored(m_keyValues, SettingsKey);
    const Json settings = record && record->is_object() ? *record : Json::object();
    QString model = ModelCatalogue::defaultModelId();
    // A stored id that the catalogue does not contain is ignored in favour of the default; the
    // record itself is not rewritten here.
    if (const auto stored = JsonRead::optionalText(settings, "defaultModel");
        stored && ModelCatalogue::contains(*stored))
        model = *stored;
    // Comparing whole Json values needs no type check: a missing key becomes null, and null, 1 or
    // "true" all differ from true, so they read as off.
    const bool legacy = settings.value("showLegacyModels", Json()) == Json(true);
    const bool debug = settings.value("debugMode", Json()) == Json(true);
    // On unless turned off; files written before the setting existed have no key.
    const bool notify = settings.value("notifyWhenNeeded", Json()) != Json(false);
    double minutes = 30;
    if (const auto it = settings.find("autoArchiveMinutes");
        it != settings.end() && it->is_number())
        minutes = it->get<double>();
    if (!m_state)
        return;
    updateSlice(&AppState::settings, [&](SettingsSlice& s) {
        // The |= runs every assign; a short-circuiting || would skip the remaining fields after
        // the first change.
        bool changed = assign(s.defaultModel, model);
        changed |= assign(s.showLegacyModels, legacy);
        changed |= assign(s.debugMode, debug);
        changed |= assign(s.autoArchiveMinutes, minutes);
        changed |= assign(s.notifyWhenNeeded, notify);
        return changed;
    });
}

// Rewrites the whole record with one key replaced, so the other keys survive. False means nothing
// was stored; the setters ignore it and still change the state.
bool AppStore::writeSetting(const char* key, const Json& value)
{
    if (!m_keyValues)
        return false;
    Json record = Json::object();
    if (const auto text = m_keyValues->value(latin(SettingsKey))) {
        const auto parsed = JsonLines::parseObject(text->toStdString());
        if (!parsed)
            return false; // keep the user's text as it is; the change lives in memory only
        record = *parsed;
    }
    record[key] = value;
    m_keyValues->setValue(latin(SettingsKey),
                          QString::fromUtf8(JsonLines::encode(record)).trimmed());
    return true;
}

// The id is not checked here; readSettingsFromStore checks it against the catalogue at the next
// load.
void AppStore::setDefaultModel(const QString& model)
{
    writeSetting("defaultModel", model.toStdString());
    updateSlice(&AppState::settings,
                [&](SettingsSlice& s) { return assign(s.defaultModel, model); });
}

void AppStore::setShowLegacyModels(bool show)
{
    writeSetting("showLegacyModels", show);
    updateSlice(&AppState::settings,
                [&](SettingsSlice& s) { return assign(s.showLegacyModels, show); });
}

void AppStore::setDebugMode(bool on)
{
    writeSetting("debugMode", on);
    updateSlice(&AppState::settings, [&](SettingsSlice& s) { return assign(s.debugMode, on); });
}

void AppStore::setNotifyWhenNeeded(bool on)
{
    writeSetting("notifyWhenNeeded", on);
    updateSlice(&AppState::settings,
                [&](SettingsSlice& s) { return assign(s.notifyWhenNeeded, on); });
}

// 30.0 is stored as 30 and 2.5 stays 2.5, while the state keeps the double in both cases.
void AppStore::setAutoArchiveMinutes(double minutes)
{
    // A whole number is stored as one, as the settings window offers only whole minutes.
    const Json value = minutes == double(qint64(minutes)) ? Json(qint64(minutes)) : Json(minutes);
    writeSetting("autoArchiveMinutes", value);
    updateSlice(&AppState::settings,
                [&](SettingsSlice& s) { return assign(s.autoArchiveMinutes, minutes); });
}
