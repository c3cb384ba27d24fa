#pragma once

#include "host/DesktopNotices.h"

#include <memory>

// Notices through the user notification centre and the count on the Dock icon. An app started
// outside its bundle cannot post notifications: it only shows the count.
class MacNotices : public NoticeSink {
    Q_OBJECT
public:
    explicit MacNotices(QObject* parent = nullptr);
    ~MacNotices() override;

    void show(const DesktopNotice& notice, uint replaces,
              std::function<void(uint handle)> shown) override;
    void withdraw(uint handle) override;
    void setCount(int count) override;

    // The user clicked the notice with this identifier (called on the app's thread).
    void clicked(const QString& identifier);

private:
    struct Private;
    std::unique_ptr<Private> d;
};
