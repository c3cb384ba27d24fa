/*
 * Connects the conversation's controls to the application store. SessionFollower listens to the
 * store and calls sessionChanged when its session's pointer differs; the composer, task strip and
 * permission prompt build on it, keep what they need and emit signals for their bindings. User
 * actions leave through SessionCommands and do not edit the held session. SessionKeys filters a
 * window's key presses into composer actions, with KeyFocus deciding who owns the keyboard, and
 * the list models turn tasks and prompt lines into rows.
 */
#include "ui/conversation/SessionControllers.h"

#include "ui/common/Theme.h"
#include "ui/conversation/ComposerRules.h"
#include "ui/conversation/ToolText.h"
#include "ui/state/AppStore.h"
#include "ui/state/ModelCatalogue.h"
#include "ui/state/SessionCommands.h"

#include <QKeyEvent>
#include <QQuickItem>

namespace {

// The type is checked first because get<std::string> throws on a value that is no string.
QString str(const Json& value)
{
    return value.is_string() ? QString::fromStdString(value.get<std::string>()) : QString();
}

// A value that is no object, a missing key and a value that is no string all give an empty string,
// so tool input of an unexpected shape shows as blank.
QString field(const Json& object, const char* key)
{
    if (!object.is_object())
        return {};
    const auto it = object.find(key);
    return it == object.end() ? QString() : str(*it);
}

} // namespace

// SessionFollower

SessionFollower::SessionFollower(QObject* parent)
    : QObject(parent)
{
    // Without a store there is no subscription, and state() and session() then return null.
    if (AppStore* store = AppStore::instance()) {
        m_store = store;
        // The pointer turns null when the follower is destroyed, so a callback that still runs
        // afterwards does nothing.
        QPointer<SessionFollower> self(this);
        m_unsubscribe = store->subscribe([self](const StatePtr& next, const StatePtr&) {
            if (!self)
                return;
            // The session is refreshed before stateChanged, so that a subclass handles the new
            // state with its session up to date. stateChanged runs for each notification,
            // sessionChanged only for a different session pointer.
            self->refresh(false);
            self->stateChanged(next);
        });
    }
}

SessionFollower::~SessionFollower()
{
    // m_unsubscribe is empty when there was no store at construction, and calling it then would
    // throw.
    if (m_unsubscribe && m_store)
        m_unsubscribe();
}

void SessionFollower::setSessionId(const QString& id)
{
    if (id == m_sessionId)
        return;
    m_sessionId = id;
    // Forced, because the old and the new id can both resolve to null and subclasses must still
    // learn of the switch. It comes before the signal so that handlers read the new session's
    // data.
    refresh(true);
    Q_EMIT sessionIdChanged();
}

StatePtr SessionFollower::state() const
{
    return m_store ? m_store->getState() : StatePtr();
}

SessionPtr SessionFollower::session() const
{
    const StatePtr s = state();
    if (!s || m_sessionId.isEmpty())
        return {};
    // A live session wins over an archived one with the same id. The archived one is considered
    // only for followers that set m_includeArchived.
    if (SessionPtr live = s->sessions.value(m_sessionId))
        return live;
    if (m_includeArchived && s->viewingArchivedSession &&
        s->viewingArchivedSession->id == m_sessionId)
        return s->viewingArchivedSession;
    return {};
}

void SessionFollower::refresh(bool force)
{
    SessionPtr next = session();
    // Compares pointers, not contents, so this relies on a changed session being a new object.
    if (!force && next == m_seen)
        return;
    // Stored before the call, so a refresh set off from within sessionChanged compares against the
    // new session.
    m_seen = next;
    sessionChanged(next);
}

// ComposerController

ComposerController::ComposerController(QObject* parent)
    : SessionFollower(parent)
{
}

void ComposerController::sessionChanged(const SessionPtr& session)
{
    // The getters below read m_session, so it must be in place before the signal makes bindings
    // ask again.
    m_session = session;
    Q_EMIT changed();
}

bool ComposerController::shown() const
{
    return m_session && ComposerRules::composerShown(*m_session);
}

bool ComposerController::isEnabled() const
{
    return m_session && ComposerRules::enabled(m_session->status);
}

QString ComposerController::placeholder() const
{
    if (!m_session)
        return {};
    return ComposerRules::placeholder(m_session->status, !m_session->messages.isEmpty());
}

QString ComposerController::suggestion() const
{
    return m_session ? ComposerRules::suggestion(*m_session).value_or(QString()) : QString();
}

bool ComposerController::autofocus() const
{
    // Asks for the keyboard only while the conversation has no messages yet.
    return m_session && m_session->messages.isEmpty();
}

QString ComposerController::permissionMode() const
{
    return m_session ? m_session->permissionMode : QStringLiteral("default");
}

QString ComposerController::gitBranch() const
{
    return m_session ? m_session->gitBranch.value_or(QString()) : QString();
}

bool ComposerController::isWorktree() const
{
    return m_session && m_session->isWorktree.value_or(false);
}

QStringList ComposerController::modes() const
{
    return ComposerRules::modes();
}

QString ComposerController::modeLabel(const QString& mode) const
{
    return ComposerRules::modeLabel(mode);
}

QColor ComposerController::modeColor(const QString& mode) const
{
    // "text" stands for the theme's text colour and is no hue, so it needs its own lookup.
    const QString name = ComposerRules::modeColourName(mode);
    if (name == QLatin1String("text"))
        return Theme::color(Theme::Color::Text);
    return Theme::hue(name);
}

void ComposerController::setInputText(const QString& text)
{
    // Ends the loop when a text field bound both ways writes back the value it was just given.
    if (text == m_inputText)
        return;
    m_inputText = text;
    Q_EMIT changed();
}

QString ComposerController::shownPlaceholder() const
{
    // A missing suggestion is passed as nullopt, not as an empty string as suggestion() returns
    // it.
    return ComposerRules::shownPlaceholder(m_inputText, placeholder(),
                                           m_session ? ComposerRules::suggestion(*m_session)
                                                     : std::nullopt);
}

// Returns false when nothing was handed over, so the caller can keep the input. True means the
// message went to the commands, not that it has arrived; the outcome is left to the callback.
bool ComposerController::submit(const QString& input)
{
    SessionCommands* commands = SessionCommands::instance();
    if (!m_session || !commands)
        return false;
    const auto text = ComposerRules::submission(input, isEnabled());
    if (!text)
        return false;
    commands->sendSessionMessage(m_session->id, *text, m_session->model,
                                 showingFailureIn(AppStore::instance(), m_session->id));
    return true;
}

QString ComposerController::tabFill(const QString& input) const
{
    if (!m_session)
        return {};
    // An empty string tells the caller that there is nothing to fill in.
    return ComposerRules::tabFill(input, ComposerRules::suggestion(*m_session), isEnabled())
        .value_or(QString());
}

void ComposerController::setMode(const QString& mode)
{
    if (SessionCommands* commands = SessionCommands::instance(); commands && m_session)
        commands->changePermissionMode(m_session->id, mode,
                                       showingFailureIn(AppStore::instance(), m_session->id));
}

void ComposerController::cycleMode()
{
    // The next mode is worked out from the held session, which setMode does not change. A second
    // press before a new session arrives therefore asks for the same mode again.
    if (m_session)
        setMode(ComposerRules::nextMode(m_session->permissionMode));
}

// Returns true only when the status allows an interrupt and the command was issued.
bool ComposerController::interrupt()
{
    SessionCommands* commands = SessionCommands::instance();
    if (!m_session || !commands || !ComposerRules::interrupts(m_session->status))
        return false;
    commands->interruptSession(m_session->id,
                               showingFailureIn(AppStore::instance(), m_session->id));
    return true;
}

// Refuses the focus while a popup is open or another editable field is in use; the composer's own
// input does not count as another field.
bool ComposerController::mayTakeFocus(QQuickWindow* window)
{
    // Not in a window yet: nothing else can hold the keyboard.
    return !window || !KeyFocus::popupOpen(window) &&
           !KeyFocus::editingElsewhere(window->activeFocusItem());
}

// SessionKeys

SessionKeys::SessionKeys(QObject* parent)
    : QObject(parent)
{
}

SessionKeys::~SessionKeys()
{
    if (m_window)
        m_window->removeEventFilter(this);
}

void SessionKeys::setWindow(QQuickWindow* window)
{
    if (window == m_window)
        return;
    // The filter moves from the old window to the new one, so at most one window carries it. A
    // null window only detaches.
    if (m_window)
        m_window->removeEventFilter(this);
    m_window = window;
    if (m_window)
        m_window->installEventFilter(this);
    Q_EMIT windowChanged();
}

void SessionKeys::setSessionId(const QString& id)
{
    // The id is kept in the inner controller alone, so there is no second copy that could differ
    // from it.
    if (id == m_controller.sessionId())
        return;
    m_controller.setSessionId(id);
    Q_EMIT sessionIdChanged();
}

void SessionKeys::setActive(bool active)
{
    if (active == m_active)
        return;
    m_active = active;
    Q_EMIT activeChanged();
}

// Sees key presses before the window does. Escape interrupts the session but travels on; Shift+Tab
// cycles the permission mode and is consumed, since returning true stops the event.
bool SessionKeys::eventFilter(QObject* watched, QEvent* event)
{
    // The type first: a window that is being destroyed is no QQuickWindow any more, and its
    // last events must not be compared with one.
    if (event->type() != QEvent::KeyPress || watched != m_window || !m_active ||
        m_controller.sessionId().isEmpty())
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    // Shift+Tab can arrive as Key_Backtab or as Key_Tab with the Shift modifier, so both forms are
    // accepted.
    const bool backtab = key->key() == Qt::Key_Backtab ||
                         (key->key() == Qt::Key_Tab && key->modifiers() & Qt::ShiftModifier);
    if (key->key() != Qt::Key_Escape && !backtab)
        return false;
    // A menu, a picker's list or a dialog takes the key for itself (Escape closes it).
    if (KeyFocus::popupOpen(m_window))
        return false;
    QQuickItem* focus = m_window->activeFocusItem();
    if (key->key() == Qt::Key_Escape) {
        // A field being edited elsewhere (a rename) takes Escape as "cancel"; the key goes on to
        // whatever else listens for it either way.
        if (!KeyFocus::editingElsewhere(focus))
            m_controller.interrupt();
        return false;
    }
    // Without a session there is no mode to cycle, and the key keeps its usual effect of moving
    // the focus back.
    if (!m_controller.hasSession())
        return false;
    m_controller.cycleMode();
    // The composer may take a suggestion with the same key; nothing else sees it, so the focus
    // stays where it is.
    if (focus && focus->objectName() == QLatin1String(KeyFocus::ComposerInput))
        QCoreApplication::sendEvent(focus, key);
    return true;
}

namespace KeyFocus {

bool popupOpen(QQuickWindow* window)
{
    if (!window)
        return false;
    // Popups live in the window's overlay, a child of its content item.
    for (QQuickItem* layer : window->contentItem()->childItems()) {
        // The class is compared by name because Qt's overlay and tooltip types are not part of its
        // public C++ headers.
        if (!layer->inherits("QQuickOverlay"))
            continue;
        for (QQuickItem* item : layer->childItems()) {
            // A hidden item does not count as an open popup. The tooltip test below asks for the
            // QObject parent, since the parent item is the overlay itself.
            if (!item->isVisible())
                continue;
            // A tooltip only shows; it takes no keys.
            if (item->parent() && item->parent()->inherits("QQuickToolTip"))
                continue;
            return true;
        }
    }
    return false;
}

bool editingElsewhere(const QQuickItem* focus)
{
    // No focus at all and focus in the composer both mean that nobody else is editing.
    if (!focus || focus->objectName() == QLatin1String(ComposerInput))
        return false;
    // Text fields derive from QQuickTextInput and text areas from QQuickTextEdit, so these two
    // tests cover the styled controls as well. A read-only one serves for selecting text and has
    // no edit to protect.
    if (focus->inherits("QQuickTextInput"))
        return !focus->property("readOnly").toBool();
    if (focus->inherits("QQuickTextEdit"))
        return !focus->property("readOnly").toBool();
    return false;
}

} // namespace KeyFocus

// ModelPickerController

ModelPickerController::ModelPickerController(QObject* parent)
    : QObject(parent)
{
    if (AppStore* store = AppStore::instance()) {
        m_store = store;
        // Read once here because the callback below reacts only to a value that differs from the
        // one held.
        m_showLegacy = store->getState()->showLegacyModels;
        QPointer<ModelPickerController> self(this);
        m_unsubscribe = store->subscribe([self](const StatePtr& next, const StatePtr&) {
            // Filters out all other state changes; otherwise each store update would make the
            // picker build its entries anew.
            if (self && next->showLegacyModels != self->m_showLegacy) {
                self->m_showLegacy = next->showLegacyModels;
                Q_EMIT self->changed();
            }
        });
    }
}

ModelPickerController::~ModelPickerController()
{
    if (m_unsubscribe && m_store)
        m_unsubscribe();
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
    for (const ModelInfo& model : ModelCatalogue::offered(m_showLegacy)) {
        // If m_value is not among the models offered, no entry is marked as current.
        list.append(QVariantMap{{QStringLiteral("id"), model.id},
                                {QStringLiteral("label"), ModelCatalogue::label(model.id, true)},
                                {QStringLiteral("current"), model.id == m_value}});
    }
    return list;
}

// TaskListModel

TaskListModel::TaskListModel(int limit, QObject* parent)
    : QAbstractListModel(parent)
    , m_limit(limit)
{
}

void TaskListModel::setTasks(const QList<TaskList::Task>& all)
{
    // A limit of 0 or less means no limit; with a limit of 3, five tasks are cut to the first
    // three.
    const QList<TaskList::Task> next = m_limit > 0 ? all.mid(0, m_limit) : all;
    // Rows are compared by position, not by identity. Going from A, B, C to B, C updates rows 0
    // and 1 and removes row 2, instead of removing the first row.
    const qsizetype common = std::min(m_tasks.size(), next.size());
    for (qsizetype i = 0; i < common; ++i) {
        if (m_tasks[i] == next[i])
            continue;
        m_tasks[i] = next[i];
        const QModelIndex at = index(int(i));
        // No roles are named, which tells the view that any of them may have changed.
        Q_EMIT dataChanged(at, at);
    }
    if (next.size() > m_tasks.size()) {
        // The range is inclusive and must be announced before m_tasks grows: from 2 to 5 tasks it
        // is rows 2 to 4.
        beginInsertRows({}, int(m_tasks.size()), int(next.size() - 1));
        for (qsizetype i = m_tasks.size(); i < next.size(); ++i)
            m_tasks.append(next[i]);
        endInsertRows();
    } else if (next.size() < m_tasks.size()) {
        // Announces the surplus rows at the end while they still exist; from 5 to 2 tasks these
        // are rows 2 to 4.
        beginRemoveRows({}, int(next.size()), int(m_tasks.size() - 1));
        m_tasks.resize(next.size());
        endRemoveRows();
    }
}

int TaskListModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_tasks.size());
}

QVariant TaskListModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const TaskList::Task& task = m_tasks[index.row()];
    switch (role) {
    case SubjectRole:
        return task.subject;
    case DescriptionRole:
        return task.description.value_or(QString());
    case ActiveFormRole:
        return task.activeForm.value_or(QString());
    case StatusRole:
        return task.status;
    default:
        return {};
    }
}

QHash<int, QByteArray> TaskListModel::roleNames() const
{
    return {{SubjectRole, "subject"},
            {DescriptionRole, "description"},
            {ActiveFormRole, "activeForm"},
            {StatusRole, "status"}};
}

// TaskStripController

TaskStripController::TaskStripController(QObject* parent)
    : SessionFollower(parent)
    , m_markers(TaskList::MaxMarkers)
    , m_tasks(0)
{
    // Setting this after the base constructor is early enough, since that one only subscribes and
    // does not look up a session.
    m_includeArchived = true;
}

void TaskStripController::sessionChanged(const SessionPtr& session)
{
    // No session is treated as an empty list with an empty id, so the strip empties through the
    // same path as any other change.
    const MessageList messages = session ? session->messages : MessageList();
    const QString id = session ? session->id : QString();
    // Only messages that name tasks are worth a new derivation; streamed text is not.
    if (m_derived && id == m_sessionId &&
        !MessageLists::anyChanged(m_messages, messages,
                                  MessageLists::sharedHead(m_messages, messages),
                                  TaskList::mayChangeTasks)) {
        // The new list is kept even when nothing is derived, so the next comparison covers only
        // what changes after it.
        m_messages = messages;
        return;
    }
    m_messages = messages;
    m_sessionId = id;
    // Until this is set the shortcut above is closed, so the first call derives in any case.
    m_derived = true;
    QList<TaskList::Task> next = TaskList::derive(messages);
    // New messages can lead to the same tasks; then neither the models nor the bindings are
    // touched.
    if (next == m_list)
        return;
    m_list = std::move(next);
    // Both models get the complete list. m_markers cuts it to MaxMarkers itself, while m_tasks was
    // made with limit 0 and shows everything.
    m_markers.setTasks(m_list);
    m_tasks.setTasks(m_list);
    Q_EMIT changed();
}

// PromptLinesModel

PromptLinesModel::PromptLinesModel(QObject* parent)
    : QAbstractListModel(parent)
{
}

void PromptLinesModel::setDiff(QList<LineDiff::Line> lines)
{
    // All rows are replaced inside a model reset, so the view reads everything again and may not
    // keep old indexes. m_diff changes within the same bracket, because it alters what KindRole
    // returns for each row.
    beginResetModel();
    m_diff = true;
    m_rows.clear();
    m_rows.reserve(lines.size());
    for (LineDiff::Line& line : lines)
        m_rows.append(Row{line.kind, std::move(line.text)});
    endResetModel();
}

void PromptLinesModel::setContent(const QStringList& lines)
{
    beginResetModel();
    // One flag describes the whole model: the rows are stored as Added and carry the marker "+",
    // but their kind reads "content".
    m_diff = false;
    m_rows.clear();
    m_rows.reserve(lines.size());
    for (const QString& line : lines)
        m_rows.append(Row{LineDiff::Line::Added, line});
    endResetModel();
}

void PromptLinesModel::clear()
{
    // An empty model is left alone, which spares the view a reset without effect.
    if (m_rows.isEmpty())
        return;
    beginResetModel();
    m_rows.clear();
    endResetModel();
}

int PromptLinesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant PromptLinesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows[index.row()];
    switch (role) {
    case KindRole:
        if (!m_diff)
            return QStringLiteral("content");
        return row.kind == LineDiff::Line::Removed ? QStringLiteral("removed")
               : row.kind == LineDiff::Line::Added ? QStringLiteral("added")
                                                   : QStringLiteral("context");
    case MarkerRole:
        return row.kind == LineDiff::Line::Removed ? QStringLiteral("-")
               : row.kind == LineDiff::Line::Added ? QStringLiteral("+")
                                                   : QStringLiteral(" ");
    case TextRole:
        return PromptRules::shownLine(row.text);
    case NumberRole:
        // The number is the row's position counted from 1. In a diff it counts removed and added
        // rows alike, so it is not a line number of either text.
        return index.row() + 1;
    default:
        return {};
    }
}

QHash<int, QByteArray> PromptLinesModel::roleNames() const
{
    return {{KindRole, "kind"}, {MarkerRole, "marker"}, {TextRole, "text"}, {NumberRole, "number"}};
}

// PermissionPromptController

PermissionPromptController::PermissionPromptController(QObject* parent)
    : SessionFollower(parent)
    , m_lines(new PromptLinesModel(this))
{
}

void PermissionPromptController::sessionChanged(const SessionPtr& session)
{
    const int pending = session ? int(session->permissionRequests.size()) : 0;
    // The queue length is announced apart from the prompt, so a request that joins behind the
    // first one updates the count and leaves the current prompt as it is.
    if (pending != m_pending) {
        m_pending = pending;
        Q_EMIT queueChanged();
    }
    // Only the first request is shown. The pointer leads into the session's own list and is used
    // only during this call.
    const PermissionRequest* head = pending > 0 ? &session->permissionRequests.first() : nullptr;
    // A request keeps its prompt state while it heads the queue; any other starts afresh,
    // including one of another session.
    const QString key = head ? sessionId() + QLatin1Char('\n') + head->requestId : QString();
    // Built like the key above from the ids stored last. The session id is part of it, so equal
    // request ids in two sessions stay distinct, and two empty keys mean that nothing was or is
    // shown.
    const QString shownKey =
        m_requestId.isEmpty() ? QString() : m_requestSession + QLatin1Char('\n') + m_requestId;
    if (key == shownKey)
        return;
    if (head) {
        m_requestSession = sessionId();
        startRequest(*head);
    } else {
        m_requestSession.clear();
        // An empty queue runs through the same reset with a default request, whose empty id makes
        // kind() return an empty string.
        startRequest(PermissionRequest{});
    }
}

// Puts the prompt into its initial state for a request. All fields are set before the first
// signal, because a handler may read any of them.
void PermissionPromptController::startRequest(const PermissionRequest& request)
{
    m_request = request;
    m_requestId = request.requestId;
    m_kind = PromptRules::kindOf(request.toolName);
    // Has to be read before the two fields are cleared, as it decides whether answeringChanged is
    // emitted at the end.
    const bool wasAnswering = !m_answering.isEmpty() || !m_error.isEmpty();
    m_answering.clear();
    m_error.clear();
    m_feedback.clear();
    m_change.clear();
    m_current = 0;
    // Counts up with each change of the question state, here and in the selection methods below.
    ++m_revision;
    m_lineCountText.clear();
    m_questions.clear();
    // Every request gets lines of its own: a prompt on its way out keeps the ones it shows.
    auto* lines = new PromptLinesModel(this);
    if (!m_requestId.isEmpty() && m_kind == PromptRules::Kind::Edit) {
        // A missing or non-string field reads as empty, so an edit without "old_string" is
        // compared with an empty text.
        lines->setDiff(LineDiff::diff(field(request.toolInput, "old_string"),
                                      field(request.toolInput, "new_string")));
    } else if (!m_requestId.isEmpty() && m_kind == PromptRules::Kind::Write) {
        const QStringList content = PromptRules::contentLines(field(request.toolInput, "content"));
        // Missing or empty content still has one line, so the text then says "1 line".
        m_lineCountText = PromptRules::lineCountText(int(content.size()));
        lines->setContent(content);
    }
    // Deleted later, not at once, since a view may use the old model until requestChanged has made
    // it switch.
    if (m_lines)
        m_lines->deleteLater();
    m_lines = lines;
    if (m_kind == PromptRules::Kind::Question)
        m_questions = PromptRules::questionsOf(request.toolInput);
    // Made for the filtered questions, so an index means the same question in both. For other
    // prompt kinds the list is empty and the state has no questions.
    m_questionState = PromptRules::QuestionState(int(m_questions.size()));
    Q_EMIT requestChanged();
    Q_EMIT feedbackTextChanged();
    Q_EMIT changeTextChanged();
    Q_EMIT selectionChanged();
    if (wasAnswering)
        Q_EMIT answeringChanged();
}

QString PermissionPromptController::kind() const
{
    return m_requestId.isEmpty() ? QString() : PromptRules::kindName(m_kind);
}

QString PermissionPromptController::filePath() const
{
    return field(m_request.toolInput, "file_path");
}

bool PermissionPromptController::replaceAll() const
{
    const Json& input = m_request.toolInput;
    if (!input.is_object())
        return false;
    const auto it = input.find("replace_all");
    // Only a JSON true counts; the string "true" or a missing key gives false. The type test comes
    // first because get<bool> throws on other types.
    return it != input.end() && it->is_boolean() && it->get<bool>();
}

void PermissionPromptController::setFeedbackText(const QString& text)
{
    if (text == m_feedback)
        return;
    m_feedback = text;
    Q_EMIT feedbackTextChanged();
}

QString PermissionPromptController::toolLabel() const
{
    // A name that does not parse as an MCP tool is shown whole, and mcpServer() is then empty.
    const auto mcp = ToolText::parseMcpName(m_request.toolName);
    return mcp ? mcp->tool : m_request.toolName;
}

QString PermissionPromptController::mcpServer() const
{
    const auto mcp = ToolText::parseMcpName(m_request.toolName);
    return mcp ? mcp->server : QString();
}

QString PermissionPromptController::description() const
{
    return ToolText::actionDescription(m_request.toolName, m_request.toolInput);
}

QString PermissionPromptController::detail() const
{
    return PromptRules::detailLine(m_request.toolName, m_request.toolInput);
}

QVariantList PermissionPromptController::planOptions() const
{
    QVariantList list;
    int number = 1;
    for (const PromptRules::PlanOption& option : PromptRules::planOptions()) {
        // This number comes back through choosePlanOption, so the running count has to match the
        // options' own numbers, 1 to 4 in list order.
        list.append(QVariantMap{{QStringLiteral("option"), number++},
                                {QStringLiteral("key"), option.key},
                                {QStringLiteral("label"), option.label}});
    }
    return list;
}

void PermissionPromptController::setChangeText(const QString& text)
{
    if (text == m_change)
        return;
    m_change = text;
    Q_EMIT changeTextChanged();
}

QVariantList PermissionPromptController::questions() const
{
    QVariantList list;
    for (int i = 0; i < m_questions.size(); ++i) {
        // questionsOf let only objects through, so looking up keys in a question needs no further
        // check.
        const Json& q = m_questions[i];
        QVariantList options;
        const auto it = q.find("options");
        // A question without an options array is still listed, with no options, so the indexes
        // stay in step with m_questionState.
        if (it != q.end() && it->is_array()) {
            for (const Json& option : *it) {
                if (!option.is_object())
                    continue;
                options.append(
                    QVariantMap{{QStringLiteral("label"), field(option, "label")},
                                {QStringLiteral("description"), field(option, "description")}});
            }
        }
        list.append(QVariantMap{{QStringLiteral("question"), field(q, "question")},
                                {QStringLiteral("tabLabel"), PromptRules::questionTabLabel(q, i)},
                                {QStringLiteral("multiSelect"), multiSelect(i)},
                                {QStringLiteral("options"), options}});
    }
    return list;
}

QString PermissionPromptController::questionTitle() const
{
    return PromptRules::questionTitle(int(m_questions.size()));
}

bool PermissionPromptController::multiSelect(int question) const
{
    // The click methods ask this before QuestionState does its own range check, so a bad index
    // must be caught here too.
    if (question < 0 || question >= m_questions.size())
        return false;
    const auto it = m_questions[question].find("multiSelect");
    return it != m_questions[question].end() && it->is_boolean() && it->get<bool>();
}

void PermissionPromptController::setCurrentQuestion(int index)
{
    // Ignoring an index out of range is what stops nextQuestion at the last question and
    // previousQuestion at the first.
    if (index < 0 || index >= m_questions.size() || index == m_current)
        return;
    m_current = index;
    ++m_revision;
    Q_EMIT selectionChanged();
}

bool PermissionPromptController::isSelected(int question, const QString& label) const
{
    return m_questionState.isSelected(question, label);
}

bool PermissionPromptController::isOtherSelected(int question) const
{
    return m_questionState.isSelected(question, QLatin1String(PromptRules::OtherMember));
}

QString PermissionPromptController::otherText(int question) const
{
    return m_questionState.otherText(question);
}

bool PermissionPromptController::isAnswered(int question) const
{
    return m_questionState.isAnswered(question);
}

void PermissionPromptController::clickOption(int question, const QString& label)
{
    m_questionState.click(question, label, multiSelect(question));
    ++m_revision;
    Q_EMIT selectionChanged();
}

void PermissionPromptController::clickOther(int question)
{
    // Other takes the same path as an option, under its reserved member name, so toggling and
    // replacing work alike.
    m_questionState.click(question, QLatin1String(PromptRules::OtherMember), multiSelect(question));
    ++m_revision;
    Q_EMIT selectionChanged();
}

void PermissionPromptController::setOtherText(int question, const QString& text)
{
    // An unchanged text stops here, so a field that writes its value back does not set off another
    // selectionChanged.
    if (text == m_questionState.otherText(question))
        return;
    m_questionState.setOtherText(question, text, multiSelect(question));
    ++m_revision;
    Q_EMIT selectionChanged();
}

void PermissionPromptController::nextQuestion()
{
    // Going forward needs an answer to the current question; going back does not.
    if (m_questionState.isAnswered(m_current))
        setCurrentQuestion(m_current + 1);
}

void PermissionPromptController::previousQuestion()
{
    setCurrentQuestion(m_current - 1);
}

// The choice methods below build an Answer and send it through here, so the guard against double
// sending holds for them all.
void PermissionPromptController::answer(const PromptRules::Answer& answer)
{
    SessionCommands* commands = SessionCommands::instance();
    // One answer per request: a second click while the first is on its way sends nothing.
    if (!commands || m_requestId.isEmpty() || !m_answering.isEmpty())
        return;
    // Holds the id, not just a flag, so that a reply can be matched to its request.
    m_answering = m_requestId;
    m_error.clear();
    Q_EMIT answeringChanged();
    QPointer<PermissionPromptController> self(this);
    // Copied for the callback, because m_requestId may already name another request when the reply
    // comes.
    const QString requestId = m_requestId;
    // A successful reply changes nothing here: m_answering stays set, and the prompt stays locked,
    // until startRequest clears it for the next request.
    commands->respondToPermission(sessionId(), requestId, answer,
                                  [self, requestId](Result<void> r) {
                                      // On success the request leaves the queue and the next one
                                      // starts its own prompt; on failure it stays, says why, and
                                      // may be answered again.
                                      if (self && !r.ok() && self->m_answering == requestId) {
                                          // A late failure of an earlier request does not get
                                          // here, since startRequest has emptied m_answering or a
                                          // newer id stands in it. Clearing the field is what lets
                                          // answer() run again.
                                          self->m_answering.clear();
                                          self->m_error = r.error();
                                          Q_EMIT self->answeringChanged();
                                      }
                                  });
}

void PermissionPromptController::allow()
{
    answer(PromptRules::allow());
}

void PermissionPromptController::deny()
{
    answer(PromptRules::deny());
}

void PermissionPromptController::approveEdit()
{
    answer(PromptRules::approveEdit(m_feedback, false));
}

void PermissionPromptController::approveAllEdits()
{
    answer(PromptRules::approveEdit(m_feedback, true));
}

void PermissionPromptController::denyChange()
{
    answer(PromptRules::denyChange(m_feedback));
}

void PermissionPromptController::allowWrite()
{
    answer(PromptRules::allowWrite(m_feedback));
}

void PermissionPromptController::approveWithFeedback()
{
    // For the other prompt kinds this does nothing.
    if (m_kind == PromptRules::Kind::Edit)
        approveEdit();
    else if (m_kind == PromptRules::Kind::Write)
        allowWrite();
}

void PermissionPromptController::choosePlanOption(int option)
{
    // The range is checked here because planOption would turn a number such as 7 into a plain
    // allow.
    if (option >= 1 && option <= 4)
        answer(PromptRules::planOption(option));
}

bool PermissionPromptController::sendChange()
{
    const auto change = PromptRules::planChange(m_change);
    // m_answering is tested here although answer() does so too: answer() reports nothing back, and
    // the typed text would be cleared without having been sent.
    if (!change || !m_answering.isEmpty())
        return false;
    answer(*change);
    // Emptied only after sending; the answer holds its own trimmed text.
    setChangeText(QString());
    return true;
}

void PermissionPromptController::submitAnswers()
{
    // Guards the step below, since answers() would also accept open questions and give them an
    // empty answer.
    if (!m_questionState.allAnswered())
        return;
    answer(PromptRules::submitAnswers(m_questionState.answers(m_questions)));
}

void PermissionPromptController::skipQuestions()
{
    // Skipping is sent as a denial and ignores whatever has been selected so far.
    answer(PromptRules::skipQuestions());
}
