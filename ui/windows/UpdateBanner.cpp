/*
 * Drives the update banner: a delayed check for a newer release, then on request its download,
 * installation and a restart. The facility answers through callbacks, which fill the fields the
 * banner shows and emit changed(). Each callback first looks at a shared flag that the destructor
 * clears, since an answer may come after the banner has gone.
 */
#include "ui/windows/UpdateBanner.h"

#include <QDesktopServices>
#include <cmath>

UpdateBanner::UpdateBanner(UpdateFacility* facility, QObject* parent)
    : QObject(parent)
    , m_facility(facility)
{
    m_wait.setSingleShot(true);
    m_wait.setInterval(CheckDelayMs);
    connect(&m_wait, &QTimer::timeout, this, &UpdateBanner::checkNow);
}

UpdateBanner::~UpdateBanner()
{
    *m_alive = false;
}

// No percentage without a known, non-zero total, which also avoids dividing by zero. Otherwise
// rounded to the nearest whole: 512 of 2048 gives 25, 999 of 1000 gives 100.
std::optional<int> UpdateBanner::percentOf(qint64 downloaded, std::optional<qint64> total)
{
    if (!total || *total == 0)
        return std::nullopt;
    return int(std::lround(double(downloaded) / double(*total) * 100.0));
}

QString UpdateBanner::percentText() const
{
    if (!m_installing || !m_downloaded)
        return {};
    const auto percent = percentOf(*m_downloaded, m_total);
    return percent ? QString::number(*percent) + QLatin1Char('%') : QString();
}

// A repeated call while the timer runs does not restart it, so the check is not put off.
void UpdateBanner::workspaceShown()
{
    if (m_checked || m_wait.isActive() || !m_facility)
        return;
    m_wait.start();
}

void UpdateBanner::checkNow()
{
    if (m_checked || !m_facility)
        return;
    // Set before the answer is known, so a failed check is not repeated by this object.
    m_checked = true;
    m_facility->check([this, alive = m_alive](Result<std::optional<AvailableUpdate>> found) {
        // A failed check is not shown or logged: the user asked for nothing.
        if (!*alive || !found || !found.value())
            return;
        m_update = found.value();
        Q_EMIT changed();
    });
}

void UpdateBanner::openPage()
{
    if (m_update && m_update->page.isValid())
        QDesktopServices::openUrl(m_update->page);
}

void UpdateBanner::install()
{
    if (!m_update || !m_update->installable || m_installing || !m_facility)
        return;
    m_installing = true;
    m_error.clear();
    // Clears the count left by a failed attempt; the percentage stays empty until Started brings a
    // total.
    m_downloaded = 0;
    m_total.reset();
    Q_EMIT changed();
    const auto onEvent = [this, alive = m_alive](const DownloadEvent& event) {
        if (!*alive)
            return;
        switch (event.kind) {
        case DownloadEvent::Kind::Started:
            m_total = event.contentLength;
            break;
        case DownloadEvent::Kind::Progress:
            // Events carry the size of one chunk, so the sum is kept here.
            m_downloaded = m_downloaded.value_or(0) + event.chunkLength;
            Q_EMIT changed();
            break;
        case DownloadEvent::Kind::Finished:
            break;
        }
    };
    m_facility->downloadAndInstall(
        *m_update, onEvent, [this, alive = m_alive](Result<void> installed) {
            if (!*alive)
                return;
            // The restart result takes the place of the install result, so a failure of either
            // ends in the same error handling below.
            if (installed)
                installed = m_facility->restart();
            if (installed)
                return; // the app is on its way out; the banner goes with it
            m_error =
                installed.error().isEmpty() ? QStringLiteral("Update failed") : installed.error();
            // m_update is kept, so install() can be called again after a failure.
            m_installing = false;
            Q_EMIT changed();
        });
}

void UpdateBanner::dismiss()
{
    // Refused during an installation, so its progress or error stays visible.
    if (m_installing || m_dismissed)
        return;
    m_dismissed = true;
    Q_EMIT changed();
}
