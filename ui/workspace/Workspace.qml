import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The ready workspace: sidebar, header, the shown session (or the empty state), and the git
// panel and diff columns beside it.
Item {
    id: workspace

    objectName: "workspace"

    property var shell

    property real sidebarWidth: WorkspaceRules.sidebarDefault
    property real gitPanelWidth: WorkspaceRules.gitPanelDefault
    property real diffRatio: WorkspaceRules.diffRatioDefault
    property bool dialogOpen: false
    property string dialogDirectory: ""

    WorkspaceModel { id: model }

    GitPanelController {
        id: git
        objectName: "gitPanelController"
        // Polls only while the panel is on screen.
        shown: area.gitShown && workspace.visible
    }

    // A line across the main area about the whole app, shown while it has something to say.
    component NoticeLine: Rectangle {
        id: notice
        property alias text: noticeText.text
        property color textColor: Theme.error
        property bool dismissible: false
        signal dismissed()
        visible: text !== ""
        width: parent ? parent.width : 0
        height: visible ? noticeText.implicitHeight + 12 : 0
        color: Theme.withAlpha(Theme.error, 0.1)
        Text {
            id: noticeText
            objectName: notice.objectName + "Text"
            x: 16
            width: parent.width - 32 - (notice.dismissible ? 24 : 0)
            anchors.verticalCenter: parent.verticalCenter
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: notice.textColor
            font.pixelSize: Theme.fontSmall
        }
        Text {
            objectName: notice.objectName + "Dismiss"
            visible: notice.dismissible
            anchors.right: parent.right
            anchors.rightMargin: Theme.space4
            anchors.verticalCenter: parent.verticalCenter
            text: "×"
            color: dismissHover.hovered ? Theme.text : Theme.textMuted
            font.pixelSize: Theme.fontHeading
            HoverHandler { id: dismissHover }
            MouseArea {
                anchors.fill: parent
                onClicked: notice.dismissed()
            }
        }
    }

    function openNewSessionDialog(directory) {
        dialogDirectory = directory || ""
        dialogOpen = true
        dialog.open(dialogDirectory)
    }

    Shortcut {
        sequence: "Ctrl+T"
        context: Qt.WindowShortcut
        onActivated: {
            if (!model.newSessionInActiveFolder())
                workspace.openNewSessionDialog("")
        }
    }

    // The next session that needs the user, with the keyboard where the answer goes.
    Shortcut {
        sequence: "Ctrl+J"
        context: Qt.WindowShortcut
        onActivated: sidebar.controller.jumpToNext()
    }
    Connections {
        target: sidebar.controller
        function onJumped(sessionId, waiting) {
            // Once the session view shows it.
            Qt.callLater(() => sessionView.focusAnswer(waiting)) // qmllint disable type
        }
    }

    // Whether the user can see the shown session: a turn ending while the window is elsewhere
    // leaves that session marked as unseen.
    readonly property bool windowActive: Window.active
    onWindowActiveChanged: model.setWindowActive(windowActive)

    Row {
        anchors.fill: parent

        Sidebar {
            id: sidebar
            width: workspace.sidebarWidth
            height: parent.height
            shell: workspace.shell
            onNewSessionRequested: (directory) => workspace.openNewSessionDialog(directory)
        }

        ResizeHandle {
            objectName: "sidebarHandle"
            width: 4
            height: parent.height
            property real startX
            property real startWidth
            onDragStarted: (x) => { startX = x; startWidth = workspace.sidebarWidth }
            onDragMoved: (x) => workspace.sidebarWidth = WorkspaceRules.sidebarWidth(startWidth, startX, x)
        }

        Item {
            id: main
            width: parent.width - sidebar.width - 4
            height: parent.height

            Rectangle {
                id: header
                objectName: "workspaceHeader"
                width: parent.width
                height: WorkspaceRules.headerHeight
                color: Theme.surface

                Row {
                    x: 12
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.width - 24 - gitButton.width
                    spacing: Theme.space2
                    visible: model.hasActiveSession

                    StatusBadge {
                        status: model.status
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "headerSessionName"
                        width: parent.width - 80
                        text: model.sessionName
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.Medium
                        color: Theme.text
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }

                Rectangle {
                    id: gitButton
                    objectName: "gitPanelButton"
                    visible: model.hasActiveSession
                    anchors.right: parent.right
                    anchors.rightMargin: Theme.space3
                    anchors.verticalCenter: parent.verticalCenter
                    width: 28
                    height: 28
                    radius: 6
                    color: model.gitPanelOpen ? Theme.withAlpha(Theme.accent, 0.15)
                         : gitHover.hovered ? Theme.surfaceHover : "transparent"
                    HoverHandler { id: gitHover }
                    OrvanToolTip {
                        visible: gitHover.hovered
                        text: "Toggle git panel"
                    }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: model.toggleGitPanel()
                    }
                    BranchGlyph {
                        anchors.centerIn: parent
                        size: 16
                        color: model.gitPanelOpen ? Theme.accent
                             : gitHover.hovered ? Theme.text : Theme.textMuted
                    }
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.border
                }
            }

            // Lines about the whole app: sessions that cannot be saved, a new session that
            // could not start.
            Column {
                id: notices
                y: header.height
                width: parent.width

                NoticeLine {
                    objectName: "saveProblem"
                    text: model.saveProblem
                }
                NoticeLine {
                    objectName: "sidecarProblem"
                    text: model.sidecarProblem
                }
                NoticeLine {
                    objectName: "settingsProblem"
                    text: model.settingsProblem
                }
                NoticeLine {
                    objectName: "setAsideNotice"
                    text: model.setAsideNotice
                    color: Theme.withAlpha(Theme.warning, 0.1)
                    textColor: Theme.warning
                    dismissible: true
                    onDismissed: model.dismissSetAsideNotice()
                }
                Text {
                    objectName: "newSessionError"
                    visible: model.newSessionError !== ""
                    x: 16
                    width: parent.width - 32
                    topPadding: Theme.space1_5
                    bottomPadding: Theme.space1_5
                    text: model.newSessionError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    color: Theme.error
                    font.pixelSize: Theme.fontSmall
                }
            }

            Row {
                y: header.height + notices.height
                width: parent.width
                height: parent.height - header.height - notices.height

                Item {
                    id: area
                    readonly property bool gitShown: model.hasActiveSession && model.gitPanelOpen
                    width: parent.width - (gitShown ? workspace.gitPanelWidth + 6 : 0)
                    height: parent.height

                    SessionView {
                        id: sessionView
                        visible: model.hasActiveSession || model.viewingArchived
                        width: model.diffShown ? Math.round(area.width * workspace.diffRatio) : area.width
                        height: parent.height
                    }

                    ResizeHandle {
                        objectName: "diffHandle"
                        visible: model.diffShown
                        x: sessionView.width
                        width: 4
                        height: parent.height
                        onDragMoved: (x) => workspace.diffRatio = WorkspaceRules.diffRatio(
                                         x, area.mapToItem(null, 0, 0).x, area.width)
                    }

                    DiffViewer {
                        id: diffSlot
                        objectName: "diffViewer"
                        visible: model.diffShown
                        controller: git
                        x: sessionView.width + 4
                        width: area.width - x
                        height: parent.height
                    }

                    EmptyState {
                        anchors.fill: parent
                        visible: !sessionView.visible
                        onNewSession: workspace.openNewSessionDialog("")
                    }
                }

                ResizeHandle {
                    objectName: "gitPanelHandle"
                    visible: area.gitShown
                    width: 6
                    height: parent.height
                    property real startX
                    property real startWidth
                    onDragStarted: (x) => { startX = x; startWidth = workspace.gitPanelWidth }
                    onDragMoved: (x) => workspace.gitPanelWidth = WorkspaceRules.gitPanelWidth(startWidth, startX, x)
                }

                GitPanel {
                    id: gitPanelSlot
                    objectName: "gitPanel"
                    visible: area.gitShown
                    controller: git
                    shell: workspace.shell
                    width: workspace.gitPanelWidth
                    height: parent.height
                }
            }
        }
    }

    NewSessionDialog {
        id: dialog
        anchors.fill: parent
        shell: workspace.shell
        // The new session's composer takes the keyboard once the dialog has let it go.
        onSessionStarted: sessionView.focusComposer()
        // Closing forgets the directory it was opened with.
        onClosed: {
            workspace.dialogOpen = false
            workspace.dialogDirectory = ""
        }
    }
}
