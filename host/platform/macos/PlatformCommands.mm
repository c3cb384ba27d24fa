#include "host/PlatformCommands.h"

#include "host/HostProcess.h"
#include "host/KnownEditors.h"

#import <AppKit/AppKit.h>

namespace PlatformCommands {

namespace {

// `open` with `args`, not waited for: a wrong bundle identifier or path is its business.
void startOpen(const QStringList& args, const Answer& done)
{
    const Result<void> started = HostProcess::startDetached(QStringLiteral("open"), args);
    if (started)
        done(Json(nullptr));
    else
        done(Failure{started.error()});
}

} // namespace

void defaultEditor(QObject*, Answer done)
{
    @autoreleasepool {
        // Only names a Markdown file for the system to match; it is never created or read.
        NSURL* probe = [NSURL fileURLWithPath:@"/tmp/__orvan_probe.md"];
        NSURL* app = [[NSWorkspace sharedWorkspace] URLForApplicationToOpenURL:probe];
        NSBundle* bundle = app ? [NSBundle bundleWithURL:app] : nil;
        NSString* bundleId = bundle.bundleIdentifier;
        if (!bundleId) {
            done(Json(nullptr));
            return;
        }
        const QString identifier = QString::fromNSString(bundleId);
        QString name = KnownEditors::name(identifier);
        if (name.isEmpty()) {
            NSDictionary* info = bundle.infoDictionary;
            if (!info) {
                done(Json(nullptr));
                return;
            }
            NSString* given = nil;
            for (NSString* key in @[ @"CFBundleDisplayName", @"CFBundleName" ]) {
                id value = info[key];
                if ([value isKindOfClass:[NSString class]]) {
                    given = value;
                    break;
                }
            }
            // "Typora.app" is called Typora.
            NSString* fileName = app.lastPathComponent.stringByDeletingPathExtension;
            if (!given && fileName.length == 0) {
                done(Json(nullptr));
                return;
            }
            name = QString::fromNSString(given ? given : fileName);
        }
        done(editorInfo(identifier, name));
    }
}

void openInEditor(QObject*, const QString& path, const QString& editorId, Answer done)
{
    startOpen({QStringLiteral("-b"), editorId, HostProcess::absolutePath(path)}, done);
}

void reveal(QObject*, const QString& path, Answer done)
{
    startOpen({QStringLiteral("-R"), HostProcess::absolutePath(path)}, done);
}

} // namespace PlatformCommands
