#pragma once

#include "common/JsonLines.h"
#include "ui/common/AppServices.h"

#include <QObject>
#include <QQmlEngine>
#include <QVariantList>
#include <optional>

// The settings window's texts that are worked out from the host's answers.
namespace SettingsRules {

// The label of the CLI account's plan: "Unknown" for none.
QString planLabel(const std::optional<QString>& subscriptionType);

struct GitRow {
    QString label;
    QString value; // "Not set" for none
    bool operator==(const GitRow&) const = default;
};
// The six rows of the global git settings, from the host's answer.
QList<GitRow> gitRows(const Json& config);

struct AutoArchiveChoice {
    double minutes;
    QString label;
};
const QList<AutoArchiveChoice>& autoArchiveChoices();
// The choice shown for `minutes`; the first (15 minutes) stands in for a value not offered.
int autoArchiveIndex(double minutes);

} // namespace SettingsRules

// The settings window: the section shown, what the host answered for it, and the four settings,
// which are the store's (every change is stored at once and every window sees it).
class SettingsController : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString section READ section NOTIFY sectionChanged)
    Q_PROPERTY(QVariantList sections READ sections CONSTANT)
    // Account (the "claude" section).
    Q_PROPERTY(bool accountLoading READ accountLoading NOTIFY answered)
    Q_PROPERTY(bool loggedIn READ loggedIn NOTIFY answered)
    Q_PROPERTY(QString accountEmail READ accountEmail NOTIFY answered)
    Q_PROPERTY(QString accountPlan READ accountPlan NOTIFY answered)
    Q_PROPERTY(QString accountError READ accountError NOTIFY answered)
    // Global git settings (the "git" section).
    Q_PROPERTY(bool gitLoading READ gitLoading NOTIFY answered)
    Q_PROPERTY(QString gitError READ gitError NOTIFY answered)
    Q_PROPERTY(QVariantList gitRows READ gitRows NOTIFY answered)
    // The store's settings.
    Q_PROPERTY(QString defaultModel READ defaultModel NOTIFY settingsChanged)
    Q_PROPERTY(bool showLegacyModels READ showLegacyModels NOTIFY settingsChanged)
    Q_PROPERTY(bool debugMode READ debugMode NOTIFY settingsChanged)
    Q_PROPERTY(bool notifyWhenNeeded READ notifyWhenNeeded NOTIFY settingsChanged)
    Q_PROPERTY(int autoArchiveIndex READ autoArchiveIndex NOTIFY settingsChanged)
    Q_PROPERTY(QStringList autoArchiveLabels READ autoArchiveLabels CONSTANT)

public:
    explicit SettingsController(QObject* parent = nullptr);
    ~SettingsController() override;

    void componentComplete() override;

    QString section() const { return m_section; }
    QVariantList sections() const;
    // Shows a section, asking the host again for what it shows.
    Q_INVOKABLE void select(const QString& section);

    bool accountLoading() const { return m_accountLoading; }
    bool loggedIn() const { return m_loggedIn; }
    QString accountEmail() const { return m_accountEmail; }
    QString accountPlan() const { return m_accountPlan; }
    QString accountError() const { return m_accountError; }
    bool gitLoading() const { return m_gitLoading; }
    QString gitError() const { return m_gitError; }
    QVariantList gitRows() const;

    QString defaultModel() const { return m_settings.defaultModel; }
    bool showLegacyModels() const { return m_settings.showLegacyModels; }
    bool debugMode() const { return m_settings.debugMode; }
    bool notifyWhenNeeded() const { return m_settings.notifyWhenNeeded; }
    int autoArchiveIndex() const;
    QStringList autoArchiveLabels() const;

    Q_INVOKABLE void setDefaultModel(const QString& model);
    Q_INVOKABLE void setShowLegacyModels(bool show);
    Q_INVOKABLE void setDebugMode(bool on);
    Q_INVOKABLE void setNotifyWhenNeeded(bool on);
    Q_INVOKABLE void chooseAutoArchive(int index);

Q_SIGNALS:
    void sectionChanged();
    void answered();
    void settingsChanged();

private:
    void onState(const StatePtr& state) override;
    void ask();

    QString m_section = QStringLiteral("claude");
    // Counts the sections shown: an answer for one the user has left is dropped.
    quint64 m_shown = 0;
    bool m_accountLoading = false;
    bool m_loggedIn = false;
    QString m_accountEmail;
    QString m_accountPlan;
    QString m_accountError;
    bool m_gitLoading = false;
    QString m_gitError;
    QList<SettingsRules::GitRow> m_gitRows;
    SettingsSlice m_settings;
    bool m_haveSettings = false;
};
