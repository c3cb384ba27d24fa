#pragma once

#include "ui/common/AppServices.h"
#include "ui/state/SessionCommands.h"

#include <QObject>
#include <QQmlEngine>

// What a plan window shows: its session's plan, followed live through the store. The text is
// computed again only when that session's messages changed; when the session is gone the last
// text stays.
class PlanViewModel : public QObject, public StoreFollower {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString sessionId READ sessionId WRITE setSessionId NOTIFY changed)
    Q_PROPERTY(QString text READ text NOTIFY changed)

public:
    explicit PlanViewModel(QObject* parent = nullptr);
    ~PlanViewModel() override;

    QString sessionId() const { return m_sessionId; }
    void setSessionId(const QString& id);
    QString text() const { return m_text; }

    // Times the text was computed, for the benchmark of its feeding.
    int computations() const { return m_computations; }

Q_SIGNALS:
    void changed();

private:
    void onState(const StatePtr& state) override;

    QString m_sessionId;
    PlanTextTracker m_plan;
    QString m_text;
    int m_computations = 0;
};
