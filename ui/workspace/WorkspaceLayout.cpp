/*
 * Turns drag positions into pane sizes, clamped to the header's limits.
 */
#include "ui/workspace/WorkspaceLayout.h"

#include <algorithm>

namespace WorkspaceLayout {

double sidebarWidth(double startWidth, double startX, double pointerX)
{
    return std::clamp(startWidth + (pointerX - startX), double(sidebarMin), double(sidebarMax));
}

double gitPanelWidth(double startWidth, double startX, double pointerX)
{
    // The distance is subtracted: starting at 280, a drag from x 1000 to 950 gives 330, and one to
    // 700 stops at 500.
    return std::clamp(startWidth - (pointerX - startX), double(gitPanelMin), double(gitPanelMax));
}

double diffRatio(double pointerX, double areaLeft, double areaWidth)
{
    if (areaWidth <= 0)
        return diffRatioDefault; // nothing to divide yet
    return std::clamp((pointerX - areaLeft) / areaWidth, diffRatioMin, diffRatioMax);
}

} // namespace WorkspaceLayout
