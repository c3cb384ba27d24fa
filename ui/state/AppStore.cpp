/*
 * Keeps one immutable state that is copied, edited and swapped in, along with the containers that
 * hold the sessions and their order. Changes made through update, updateSession and setState all
 * end in commit, which switches the git view if another session is shown, refreshes the attention
 * slice, replaces the state and then tells the listeners. Since a state is const once published,
 * whoever still holds an older pointer keeps seeing it unchanged.
 */
#include "ui/state/AppStore.h"

#include "ui/state/ModelCatalogue.h"
#include "ui/state/StoreEdits.h"
#include "ui/storage/KeyValueStore.h"

#include <utility>

using namespace StoreEdits;

// A null store, a missing key and text that is not valid JSON all give nullopt, so a caller cannot
// tell them apart.
std::optional<Json> StoreEdits::parseStored(KeyValueStore* store, const char* key)
{
    if (!store)
        return std::nullopt;
    const auto text = store->value(latin(key));
    if (!text)
        return std::nullopt;
    const QByteArray bytes = text->toUtf8();
    try {
        return Json::parse(bytes.constData(), bytes.constData() + bytes.size());
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

SessionPtr SessionMap::value(const QString& id) const
{
    const auto it = m_index.constFind(id);
    return it == m_index.constEnd() ? SessionPtr() : m_list.at(*it);
}

QStringList SessionMap::ids() const
{
    QStringList ids;
    ids.reserve(m_list.size());
    for (const SessionPtr& s : m_list)
        ids.append(s->id);
    return ids;
}

void SessionMap::put(SessionPtr session)
{
    const auto it = m_index.constFind(session->id);
    if (it != m_index.constEnd()) {
        m_list[*it] = std::move(session);
        return;
    }
    // The index entry goes in first, while `session` has not been moved from and the list size is
    // still the new record's position: with two records it stores 2, and the append then fills
    // slot 2.
    m_index.insert(session->id, m_list.size());
    m_list.append(std::move(session));
}

bool SessionMap::remove(const QString& id)
{
    const auto it = m_index.constFind(id);
    if (it == m_index.constEnd())
        return false;
    m_list.removeAt(*it);
    // Records behind the removed one move up a place, so the positions are rebuilt: taking B out
    // of A, B, C changes C from 2 to 1.
    m_index.clear();
    for (qsizetype i = 0; i < m_list.size(); ++i)
        m_index.insert(m_list.at(i)->id, i);
    return true;
}

void SessionOrder::set(const QString& path, const QStringList& ids)
{
    // A path is appended only with its first list, so setting a new list later does not move the
    // project.
    if (!lists.contains(path))
        paths.append(path);
    lists.insert(path, ids);
}

void SessionOrder::remove(const QString& path)
{
    if (lists.remove(path))
        paths.removeOne(path);
}

bool SessionOrder::operator==(const SessionOrder& other) const
{
    return paths == other.paths && lists == other.lists;
}

AppStore::AppStore(KeyValueStore* keyValues, QObject* parent)
    : QObject(parent)
    , m_keyValues(keyValues)
{
    auto state = std::make_shared<AppState>();
    state->settings.defaultModel = ModelCatalogue::defaultModelId();
    readOrderFromStore(state->sessions);
    readGitPanelFromStore(state->git);
    // Assigned without commit, as no listener can exist yet. It has to precede
    // readSettingsFromStore, which is handed no slice to fill, unlike the two reads above.
    m_state = state;
    readSettingsFromStore();
    if (keyValues) {
        connect(keyValues, &KeyValueStore::changed, this, [this](const QString& key) {
            if (key == latin(SettingsKey))
                readSettingsFromStore();
        });
    }
}

AppStore::~AppStore() = default;

void AppStore::setState(StatePtr next)
{
    if (!next || next == m_state)
        return;
    // commit edits the git and attention slices before publishing, so it gets a copy; getState()
    // afterwards returns a different pointer from the one passed in.
    commit(std::make_shared<AppState>(*next));
}

std::function<void()> AppStore::subscribe(Listener listener)
{
    const int id = m_nextListenerId++;
    m_listeners.emplace_back(id, std::move(listener));
    // The QPointer turns null when the store is destroyed, so the returned function may outlive
    // it; a second call finds no entry with the id and does nothing.
    QPointer<AppStore> self(this);
    return [self, id] {
        if (!self)
            return;
        auto& list = self->m_listeners;
        list.erase(std::remove_if(list.begin(), list.end(),
                                  [id](const auto& entry) { return entry.first == id; }),
                   list.end());
    };
}

StoreSubscription::StoreSubscription(AppStore* store, AppStore::Listener listener)
    : m_store(store)
{
    if (store)
        m_end = store->subscribe(std::move(listener));
}

StoreSubscription::StoreSubscription(StoreSubscription&& other) noexcept
    : m_store(std::move(other.m_store))
    , m_end(std::exchange(other.m_end, {}))
{
}

StoreSubscription& StoreSubscription::operator=(StoreSubscription&& other) noexcept
{
    if (this != &other) {
        reset();
        m_store = std::move(other.m_store);
        m_end = std::exchange(other.m_end, {});
    }
    return *this;
}

void StoreSubscription::reset()
{
    // m_end is emptied before the call, so a nested or repeated reset does not end the
    // subscription twice.
    if (m_end)
        std::exchange(m_end, {})();
    m_store.clear();
}

void AppStore::commit(std::shared_ptr<AppState> next)
{
    // The git panel shows the shown session's view, whichever action changed the shown session.
    if (m_state && next->sessions.activeId != m_state->sessions.activeId) {
        std::optional<QString> was = m_state->sessions.activeId;
        // A session that is gone keeps no view.
        if (was && !next->sessions.all.value(*was))
            was.reset();
        next->git.switchSession(was, next->sessions.activeId);
    }
    // Must run before m_state is replaced, because it compares the old sessions with the new ones.
    Attention::track(next->attention, m_state ? &m_state->sessions : nullptr, next->sessions);
    StatePtr previous = std::move(m_state);
    m_state = std::move(next);
    // A listener may subscribe or unsubscribe while being told.
    const auto listeners = m_listeners;
    // The loop walks a copy: a listener added during the round first hears of the next commit, and
    // one removed during it is skipped by the check below.
    for (const auto& [id, listener] : listeners) {
        const bool stillThere = std::any_of(m_listeners.begin(), m_listeners.end(),
                                            [id = id](const auto& e) { return e.first == id; });
        if (stillThere)
            listener(m_state, previous);
    }
    Q_EMIT stateChanged();
}

void AppStore::update(const Change& change)
{
    auto next = std::make_shared<AppState>(*m_state);
    if (change(*next))
        commit(std::move(next));
}

void AppStore::updateSession(const QString& id, const std::function<bool(Session&)>& change)
{
    const SessionPtr current = m_state->sessions.all.value(id);
    if (!current)
        return;
    Session edited = *current;
    if (!change(edited))
        return;
    auto next = std::make_shared<AppState>(*m_state);
    // Only this id gets a new record; the others keep their pointers, which is how
    // Attention::track knows to pass over them.
    next->sessions.all.put(std::make_shared<const Session>(std::move(edited)));
    commit(std::move(next));
}

void AppStore::scheduleSave(const QString& id)
{
    if (m_hooks.scheduleSessionSave)
        m_hooks.scheduleSessionSave(id);
}

qint64 AppStore::activeClock() const
{
    return m_hooks.getActiveClock ? m_hooks.getActiveClock() : 0;
}
