#pragma once

#include <QObject>
#include <QQmlEngine>

// The workspace's resizable widths and where a drag of each handle leaves them.
namespace WorkspaceLayout {

inline constexpr int sidebarDefault = 260;
inline constexpr int sidebarMin = 180;
inline constexpr int sidebarMax = 500;
inline constexpr int gitPanelDefault = 280;
inline constexpr int gitPanelMin = 200;
inline constexpr int gitPanelMax = 500;
inline constexpr double diffRatioDefault = 0.5;
inline constexpr double diffRatioMin = 0.2;
inline constexpr double diffRatioMax = 0.8;
// The bands across the top: the window's header (with the sidebar's head beside it), then the
// session's header (with the sidebar's tabs beside it). Their bottom borders line up.
inline constexpr int headerHeight = 38;
inline constexpr int sessionHeaderHeight = 40;

// The sidebar follows the pointer.
double sidebarWidth(double startWidth, double startX, double pointerX);
// The git panel sits on the right: dragging left widens it.
double gitPanelWidth(double startWidth, double startX, double pointerX);
// The conversation's share of the area left of the diff viewer.
double diffRatio(double pointerX, double areaLeft, double areaWidth);

} // namespace WorkspaceLayout

class WorkspaceRules : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(int sidebarDefault MEMBER sidebarDefault CONSTANT)
    Q_PROPERTY(int gitPanelDefault MEMBER gitPanelDefault CONSTANT)
    Q_PROPERTY(double diffRatioDefault MEMBER diffRatioDefault CONSTANT)
    Q_PROPERTY(int headerHeight MEMBER headerHeight CONSTANT)
    Q_PROPERTY(int sessionHeaderHeight MEMBER sessionHeaderHeight CONSTANT)
public:
    explicit WorkspaceRules(QObject* parent = nullptr)
        : QObject(parent)
    {
    }

    Q_INVOKABLE static double sidebarWidth(double startWidth, double startX, double pointerX)
    {
        return WorkspaceLayout::sidebarWidth(startWidth, startX, pointerX);
    }
    Q_INVOKABLE static double gitPanelWidth(double startWidth, double startX, double pointerX)
    {
        return WorkspaceLayout::gitPanelWidth(startWidth, startX, pointerX);
    }
    Q_INVOKABLE static double diffRatio(double pointerX, double areaLeft, double areaWidth)
    {
        return WorkspaceLayout::diffRatio(pointerX, areaLeft, areaWidth);
    }

private:
    static constexpr int sidebarDefault = WorkspaceLayout::sidebarDefault;
    static constexpr int gitPanelDefault = WorkspaceLayout::gitPanelDefault;
    static constexpr double diffRatioDefault = WorkspaceLayout::diffRatioDefault;
    static constexpr int headerHeight = WorkspaceLayout::headerHeight;
    static constexpr int sessionHeaderHeight = WorkspaceLayout::sessionHeaderHeight;
};
