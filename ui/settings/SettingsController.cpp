/*
 * Shows one settings section at a time: asks the host for what that section needs and turns the
 * answer into texts for QML, beside a copy of the store's settings. Both componentComplete and
 * select lead to ask, which clears the old result, emits answered, runs at most one host command
 * and emits answered again once the reply is taken. The counter m_shown ties a reply to the
 * showing that asked for it. The setters write to the store and leave the copy in m_settings
 * alone; onState replaces it and tells QML.
 */
#include "ui/settings/SettingsController.h"

#include "common/JsonRead.h"
#include "ui/common/HostCommandRunner.h"

#include <QPointer>
#include <QVariantMap>

namespace SettingsRules {

// A type missing from the table is shown as it came: "max" gives "Max", but "trial" stays "trial".
// The lookup is case-sensitive.
QString planLabel(const std::optional<QString>& subscriptionType)
{
    static const QHash<QString, QString> labels{
        {QStringLiteral("max"), QStringLiteral("Max")},
        {QStringLiteral("pro"), QStringLiteral("Pro")},
        {QStringLiteral("free"), QStringLiteral("Free")},
        {QStringLiteral("team"), QStringLiteral("Team")},
        {QStringLiteral("enterprise"), QStringLiteral("Enterprise")}};
    // An empty text must be caught here, since the lookup below would hand it back as an empty
    // label.
    if (!subscriptionType || subscriptionType->isEmpty())
        return QStringLiteral("Unknown");
    return labels.value(*subscriptionType, *subscriptionType);
}

// The rows and their order are fixed; a missing setting changes a row's value, not the number of
// rows.
QList<GitRow> gitRows(const Json& config)
{
    auto text = [&](const char* key) {
        const auto value = JsonRead::optionalText(config, key);
        return value ? *value : QStringLiteral("Not set");
    };
    // The end iterator stands for "no such key" and may not be dereferenced, so the tests below
    // must keep their order. Signing counts as enabled for a JSON true alone; the text "true" or
    // the number 1 shows "Disabled".
    const auto sign = config.is_object() ? config.find("gpg_sign") : config.end();
    const bool signing =
        config.is_object() && sign != config.end() && sign->is_boolean() && sign->get<bool>();
    return {{QStringLiteral("User name"), text("user_name")},
            {QStringLiteral("Email"), text("user_email")},
            {QStringLiteral("Default branch"), text("default_branch")},
            {QStringLiteral("Commit signing"),
             signing ? QStringLiteral("Enabled") : QStringLiteral("Disabled")},
            {QStringLiteral("Signing key"), text("signing_key")},
            {QStringLiteral("Credential helper"), text("credential_helper")}};
}

// The position in this list is the index QML works with: the labels, the shown index and
// chooseAutoArchive all rely on this one order.
const QList<AutoArchiveChoice>& autoArchiveChoices()
{
    static const QList<AutoArchiveChoice> choices{{15, QStringLiteral("15 minutes")},
                                                  {30, QStringLiteral("30 minutes")},
                                                  {60, QStringLiteral("1 hour")},
                                                  {120, QStringLiteral("2 hours")},
                                                  {0, QStringLiteral("Never")}};
    return choices;
}

// Exact comparison of doubles works because the offered values are whole numbers: 60 gives 2, 0
// ("Never") gives 4, and 45 falls back to 0.
int autoArchiveIndex(double minutes)
{
    const auto& choices = autoArchiveChoices();
    for (int i = 0; i < choices.size(); ++i)
        if (choices.at(i).minutes == minutes)
            return i;
    return 0;
}

} // namespace SettingsRules

namespace {

// The id is what select compares and QML passes back; the label is for display.
struct Section {
    const char* id;
    const char* label;
};
// An entry added here becomes selectable at once, but ask queries the host just for "claude" and
// "git".
constexpr Section sectionTable[] = {
    {"claude", "Claude"}, {"sessions", "Sessions"}, {"git", "Git"}, {"advanced", "Advanced"}};

} // namespace

SettingsController::SettingsController(QObject* parent)
    : QObject(parent)
{
}

SettingsController::~SettingsController() = default;

// QML calls this when the object's creation is complete. The starting section never passes through
// select, so its request has to start here.
void SettingsController::componentComplete()
{
    ask();
}

QVariantList SettingsController::sections() const
{
    QVariantList out;
    for (const Section& s : sectionTable)
        out.append(QVariantMap{{QStringLiteral("id"), QString::fromLatin1(s.id)},
                               {QStringLiteral("label"), QString::fromLatin1(s.label)}});
    return out;
}

// An unknown id leaves the section as it is, with no signal. Choosing the current section again is
// not skipped: it asks the host afresh.
void SettingsController::select(const QString& section)
{
    const bool known =
        std::any_of(std::begin(sectionTable), std::end(sectionTable),
                    [&](const Section& s) { return section == QLatin1String(s.id); });
    if (!known)
        return;
    // Set before ask, which works out from it what to request.
    m_section = section;
    Q_EMIT sectionChanged();
    ask();
}

// What the section shown now reads from the host, asked afresh each time it is shown.
void SettingsController::ask()
{
    // Counted even for sections that ask nothing: going from git (2) to sessions (3) makes the git
    // reply stale. Selecting the same section twice drops the first reply too.
    const quint64 shown = ++m_shown;
    // At most one of the two flags becomes true, and the command below is picked by it. The login
    // state, email and plan keep their last values until a reply comes.
    m_accountLoading = m_section == QLatin1String("claude");
    m_gitLoading = m_section == QLatin1String("git");
    m_accountError.clear();
    m_gitError.clear();
    m_gitRows.clear();
    Q_EMIT answered();
    if (!m_accountLoading && !m_gitLoading)
        return;
    AppServices* services = AppServices::of(this);
    HostCommandRunner* host = services ? services->hostCommands() : nullptr;
    const QString command = m_accountLoading ? QStringLiteral("get_claude_auth_status")
                                             : QStringLiteral("get_git_config");
    // The lambda may outlive both this call and the controller, hence the QPointer and the copies.
    // The pointer is tested first, because m_shown is read through it.
    auto take = [self = QPointer(this), shown, command](Result<Json> answer) {
        if (!self || shown != self->m_shown)
            return; // the user left the section
        if (command == QLatin1String("get_git_config")) {
            self->m_gitLoading = false;
            if (answer)
                self->m_gitRows = SettingsRules::gitRows(answer.value());
            else
                self->m_gitError = QStringLiteral("Failed to load git config: ") + answer.error();
        } else {
            self->m_accountLoading = false;
            if (answer) {
                const Json& status = answer.value();
                const auto in = status.is_object() ? status.find("logged_in") : status.end();
                self->m_loggedIn = in != status.end() && in->is_boolean() && in->get<bool>();
                self->m_accountEmail =
                    JsonRead::optionalText(status, "email").value_or(QStringLiteral("Unknown"));
                self->m_accountPlan =
                    SettingsRules::planLabel(JsonRead::optionalText(status, "subscription_type"));
            } else {
                // A failed query must not leave an earlier login showing.
                self->m_loggedIn = false;
                self->m_accountError =
                    QStringLiteral("Could not read the account: ") + answer.error();
            }
        }
        Q_EMIT self->answered();
    };
    // With no host, the failure takes the same path as a real reply, so the loading flag is
    // cleared and the error shown instead of loading without end.
    if (!host) {
        take(Failure{QStringLiteral("the host cannot be asked")});
        return;
    }
    host->run(command, Json::object(), std::move(take));
}

QVariantList SettingsController::gitRows() const
{
    QVariantList out;
    for (const SettingsRules::GitRow& row : m_gitRows)
        out.append(QVariantMap{{QStringLiteral("label"), row.label},
                               {QStringLiteral("value"), row.value}});
    return out;
}

int SettingsController::autoArchiveIndex() const
{
    return SettingsRules::autoArchiveIndex(m_settings.autoArchiveMinutes);
}

QStringList SettingsController::autoArchiveLabels() const
{
    QStringList out;
    for (const auto& choice : SettingsRules::autoArchiveChoices())
        out << choice.label;
    return out;
}

// Does nothing without a store, like the setters below. The getter keeps its old value until
// onState brings the new one.
void SettingsController::setDefaultModel(const QString& model)
{
    if (m_store)
        m_store->setDefaultModel(model);
}

void SettingsController::setShowLegacyModels(bool show)
{
    if (m_store)
        m_store->setShowLegacyModels(show);
}

void SettingsController::setDebugMode(bool on)
{
    if (m_store)
        m_store->setDebugMode(on);
}

void SettingsController::setNotifyWhenNeeded(bool on)
{
    if (m_store)
        m_store->setNotifyWhenNeeded(on);
}

// The bounds test also drops -1, which a combo box uses for "nothing selected". Index 3 stores 120
// minutes.
void SettingsController::chooseAutoArchive(int index)
{
    const auto& choices = SettingsRules::autoArchiveChoices();
    if (m_store && index >= 0 && index < choices.size())
        m_store->setAutoArchiveMinutes(choices.at(index).minutes);
}

// The first state is announced even when it equals the default settings; later ones only when the
// settings differ, so other state changes cause no signal here.
void SettingsController::onState(const StatePtr& state)
{
    const SettingsSlice& now = state->settings;
    if (m_haveSettings && now == m_settings)
        return;
    m_settings = now;
    m_haveSettings = true;
    Q_EMIT settingsChanged();
}
