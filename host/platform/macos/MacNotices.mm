#include "host/platform/macos/MacNotices.h"

#import <AppKit/AppKit.h>
#include <QCoreApplication>
#include <QHash>
#include <QMetaObject>
#include <QPointer>
#import <UserNotifications/UserNotifications.h>

@interface OrvanNoticeDelegate : NSObject <UNUserNotificationCenterDelegate>
@property(nonatomic, assign) QPointer<MacNotices>* owner;
@end

@implementation OrvanNoticeDelegate
- (void)userNotificationCenter:(UNUserNotificationCenter*)center
    didReceiveNotificationResponse:(UNNotificationResponse*)response
             withCompletionHandler:(void (^)(void))completionHandler
{
    (void)center;
    const QString identifier = QString::fromNSString(response.notification.request.identifier);
    // The centre answers on a thread of its own.
    QPointer<MacNotices> owner = *self.owner;
    if (owner)
        QMetaObject::invokeMethod(
            owner.data(),
            [owner, identifier] {
                if (owner)
                    owner->clicked(identifier);
            },
            Qt::QueuedConnection);
    completionHandler();
}

- (void)userNotificationCenter:(UNUserNotificationCenter*)center
       willPresentNotification:(UNNotification*)notification
         withCompletionHandler:(void (^)(UNNotificationPresentationOptions))completionHandler
{
    (void)center;
    (void)notification;
    // Notices are only posted for what the user is not looking at: show them even in front.
    completionHandler(UNNotificationPresentationOptionBanner |
                      UNNotificationPresentationOptionList);
}
@end

struct MacNotices::Private {
    bool available = false;
    OrvanNoticeDelegate* delegate = nil;
    QPointer<MacNotices> self;
    uint nextHandle = 1;
    QHash<uint, QString> identifiers; // handle → the request's identifier
};

MacNotices::MacNotices(QObject* parent)
    : NoticeSink(parent)
    , d(std::make_unique<Private>())
{
    d->self = this;
    // Outside a bundle the notification centre throws; only the Dock count is shown then.
    d->available = [[NSBundle mainBundle] bundleIdentifier] != nil;
    if (!d->available)
        return;
    d->delegate = [[OrvanNoticeDelegate alloc] init];
    d->delegate.owner = &d->self;
    UNUserNotificationCenter* centre = [UNUserNotificationCenter currentNotificationCenter];
    centre.delegate = d->delegate;
    [centre
        requestAuthorizationWithOptions:(UNAuthorizationOptionAlert | UNAuthorizationOptionSound)
                      completionHandler:^(BOOL, NSError*){
                      }];
}

MacNotices::~MacNotices()
{
    if (d->available)
        [UNUserNotificationCenter currentNotificationCenter].delegate = nil;
}

void MacNotices::show(const DesktopNotice& notice, uint replaces,
                      std::function<void(uint handle)> shown)
{
    if (!d->available) {
        if (shown)
            shown(0);
        return;
    }
    // A notice posted again under its identifier replaces the one on screen.
    const uint handle = replaces && d->identifiers.contains(replaces) ? replaces : d->nextHandle++;
    const QString identifier = d->identifiers.value(
        handle, QStringLiteral("orvan-%1-%2").arg(notice.sessionId).arg(handle));
    d->identifiers.insert(handle, identifier);

    UNMutableNotificationContent* content = [[UNMutableNotificationContent alloc] init];
    content.title = notice.title.toNSString();
    content.body = notice.body.toNSString();
    content.threadIdentifier = notice.sessionId.toNSString();
    UNNotificationRequest* request =
        [UNNotificationRequest requestWithIdentifier:identifier.toNSString()
                                             content:content
                                             trigger:nil];
    QPointer<MacNotices> owner = d->self;
    auto done = std::make_shared<std::function<void(uint)>>(std::move(shown));
    [[UNUserNotificationCenter currentNotificationCenter] addNotificationRequest:request
                                                           withCompletionHandler:^(NSError* error) {
                                                             const uint answer = error ? 0 : handle;
                                                             QMetaObject::invokeMethod(
                                                                 qApp,
                                                                 [owner, done, answer] {
                                                                     if (owner && *done)
                                                                         (*done)(answer);
                                                                 },
                                                                 Qt::QueuedConnection);
                                                           }];
}

void MacNotices::withdraw(uint handle)
{
    const QString identifier = d->identifiers.take(handle);
    if (!d->available || identifier.isEmpty())
        return;
    NSArray<NSString*>* ids = @[ identifier.toNSString() ];
    UNUserNotificationCenter* centre = [UNUserNotificationCenter currentNotificationCenter];
    [centre removeDeliveredNotificationsWithIdentifiers:ids];
    [centre removePendingNotificationRequestsWithIdentifiers:ids];
}

void MacNotices::setCount(int count)
{
    NSApp.dockTile.badgeLabel = count > 0 ? QString::number(count).toNSString() : nil;
}

void MacNotices::clicked(const QString& identifier)
{
    for (auto it = d->identifiers.cbegin(); it != d->identifiers.cend(); ++it) {
        if (it.value() == identifier) {
            Q_EMIT activated(it.key());
            return;
        }
    }
}
