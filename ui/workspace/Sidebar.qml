import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The left column of the workspace: the live sessions grouped by project, the "+ New" menu, the
// "Active" and "History" tabs. The workspace gives it its width and opens the new-session dialog
// when it asks.
Rectangle {
    id: sidebar

    objectName: "sidebar"
    property var shell
    readonly property alias controller: ctl
    // The History tab's content goes here.
    readonly property alias historySlot: historySlot

    // Open the new-session dialog; an empty directory means none.
    signal newSessionRequested(string initialDirectory)

    // Where the pressed row was grabbed, and what its ghost shows.
    property point grabOffset: Qt.point(0, 0)
    property real grabWidth: 0
    property point pointer: Qt.point(0, 0)
    property var ghost: ({})

    color: Theme.surface

    SidebarController {
        id: ctl
        objectName: "sidebarController"
        onNewSessionRequested: initialDirectory => sidebar.newSessionRequested(initialDirectory)
        onFolderPickRequested: folderPicker.open()
        onOpenPathRequested: path => {
            if (sidebar.shell)
                sidebar.shell.openPath(path)
        }
        onConfirmRequested: (token, text) => {
            const answer = function (yes) { ctl.answerConfirmation(token, !!yes) }
            // macOS's own alert fits there; elsewhere the system's box would not match the app.
            if (Qt.platform.os !== "osx") {
                confirmDialog.ask("Archive Session", text, answer)
                return
            }
            if (!sidebar.shell) {
                answer(false)
                return
            }
            sidebar.shell.ask(text, { title: "Archive Session", kind: "warning" }, answer)
        }
    }

    ConfirmDialog {
        id: confirmDialog
        acceptText: "Archive"
    }

    FolderPicker {
        id: folderPicker
        shell: sidebar.shell
        onChosen: path => ctl.addProject(path)
    }

    ContextMenu {
        id: menu
        objectName: "sidebarMenu"
    }

    function openMenu(kind, target, x, y) {
        const entries = Array.from(ctl.menuItems(kind, target))
        menu.items = entries.map(e => e.separator ? { separator: true } : {
            label: e.label,
            danger: e.danger,
            onClick: () => ctl.trigger(e.action, target)
        })
        menu.atX = x
        menu.atY = y
        menu.open()
    }

    // The row under the pointer (in sidebar coordinates) becomes the drop target, if it may.
    function updateDropTarget(p) {
        const lp = list.mapFromItem(sidebar, p.x, p.y)
        const row = lp.y >= 0 && lp.y < list.height
                  ? list.itemAt(lp.x + list.contentX, lp.y + list.contentY) : null
        if (!row) {
            ctl.hover("", "", "", false)
            return
        }
        const local = row.mapFromItem(sidebar, p.x, p.y)
        ctl.hover(row.kind, row.itemId, row.projectPath, local.y >= row.height / 2)
    }

    // The border on the right.
    Rectangle {
        z: 3
        anchors.right: parent.right
        width: 1
        height: parent.height
        color: Theme.border
    }

    Item {
        id: head
        objectName: "sidebarHead"
        width: parent.width
        height: WorkspaceRules.headerHeight

        Text {
            x: 16
            anchors.verticalCenter: parent.verticalCenter
            text: "Sessions"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            font.weight: Font.DemiBold
            color: Theme.text
        }

        // Sessions waiting for the user: a click shows the first of them.
        Rectangle {
            objectName: "needsYou"
            visible: ctl.needsYouCount > 0
            anchors.right: newButton.left
            anchors.rightMargin: Theme.space2
            anchors.verticalCenter: parent.verticalCenter
            width: needsYouText.implicitWidth + 16
            height: needsYouText.implicitHeight + 6
            radius: height / 2
            color: Theme.withAlpha(Theme.warning, needsYouHover.hovered ? 0.3 : 0.18)
            Text {
                id: needsYouText
                anchors.centerIn: parent
                text: ctl.needsYouLabel
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                font.weight: Font.Medium
                color: Theme.warning
            }
            HoverHandler { id: needsYouHover }
            TapHandler { onTapped: ctl.jumpToNext() }
            OrvanToolTip {
                visible: needsYouHover.hovered
                text: ctl.jumpHint
            }
        }

        OrvanButton {
            id: newButton
            objectName: "newButton"
            anchors.right: parent.right
            anchors.rightMargin: Theme.space4
            anchors.verticalCenter: parent.verticalCenter
            variant: "ghost"
            size: "sm"
            text: "+ New"
            font.family: Theme.fontFamily
            onClicked: {
                const at = newButton.mapToItem(null, 0, newButton.height + 4)
                sidebar.openMenu("new", "", at.x, at.y)
            }
        }

        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    Row {
        id: tabs
        objectName: "sidebarTabs"
        anchors.top: head.bottom
        width: parent.width
        // With the line under it, as tall as the session's header beside it.
        height: WorkspaceRules.sessionHeaderHeight - 1

        Repeater {
            model: [{ key: "active", label: "Active" }, { key: "history", label: "" }]

            delegate: Item {
                id: tab
                required property var modelData
                readonly property SidebarController controller: ctl // qmllint disable unqualified
                readonly property bool chosen: controller.tab === modelData.key
                objectName: modelData.key === "active" ? "tabActive" : "tabHistory"
                width: parent ? parent.width / 2 : 0
                height: parent ? parent.height : 0

                Text {
                    objectName: tab.objectName + "Label"
                    anchors.centerIn: parent
                    text: tab.modelData.key === "active" ? "Active" : tab.controller.historyLabel
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    color: tab.chosen ? Theme.accent : tabHover.hovered ? Theme.text : Theme.textMuted
                    Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                }
                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 2
                    color: Theme.accent
                    visible: tab.chosen
                }
                HoverHandler { id: tabHover }
                // A MouseArea, not a TapHandler: the click that chooses an entry of the "+ New"
                // menu above must not reach the tab under it.
                MouseArea {
                    anchors.fill: parent
                    onClicked: tab.controller.tab = tab.modelData.key
                }
            }
        }
    }

    Rectangle {
        anchors.top: tabs.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    // An action started here failed: why, until the next one.
    Text {
        id: errorLine
        objectName: "sidebarError"
        anchors.top: tabs.bottom
        anchors.topMargin: Theme.spacePx
        x: 16
        width: parent.width - 32
        visible: ctl.error !== ""
        topPadding: Theme.space2
        bottomPadding: Theme.space2
        text: ctl.error
        textFormat: Text.PlainText
        wrapMode: Text.Wrap
        color: Theme.error
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        MouseArea {
            anchors.fill: parent
            onClicked: ctl.dismissError()
        }
    }

    Item {
        id: body
        anchors.top: errorLine.visible ? errorLine.bottom : tabs.bottom
        anchors.topMargin: errorLine.visible ? 0 : Theme.spacePx
        anchors.bottom: parent.bottom
        width: parent.width - 1

        Text {
            objectName: "emptyText"
            visible: ctl.tab === "active" && ctl.empty
            y: 32
            width: parent.width
            horizontalAlignment: Text.AlignHCenter
            text: "No sessions yet"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }

        ListView {
            id: list
            objectName: "sessionList"
            anchors.fill: parent
            visible: ctl.tab === "active" && !ctl.empty
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            interactive: !ctl.dragging
            model: ctl.model
            ScrollBar.vertical: OrvanScrollBar {}

            delegate: Rectangle {
                id: row

                required property int index
                required property string kind
                required property string itemId
                required property string rowKey
                required property string projectPath
                required property string name
                required property int sessionCount
                required property bool collapsed
                required property string status
                required property string displayName
                required property string contextUse
                required property string branch
                required property bool isWorktree
                required property bool active
                required property string countdownText
                required property string countdownColor
                required property string attention
                required property string attentionText
                required property int attentionCount
                readonly property Sidebar owner: sidebar // qmllint disable unqualified
                readonly property SidebarController controller: owner.controller

                readonly property bool isHeader: kind === "directory"
                readonly property bool renaming: !isHeader && row.controller.renamingId === itemId

                objectName: (isHeader ? "groupHeader:" : "sessionRow:") + itemId
                width: ListView.view.width
                height: isHeader ? header.implicitHeight + 12 : sessionBody.implicitHeight + 16
                opacity: row.controller.draggingKey === rowKey ? 0.3 : 1
                color: isHeader ? Theme.withAlpha(Theme.surfaceHover, 0.5)
                     : active ? Theme.withAlpha(Theme.accent, 0.10)
                     : rowMouse.containsMouse && !row.controller.dragging ? Theme.surfaceHover : "transparent"
                Behavior on color { ColorAnimation { duration: Theme.hoverMs } }

                MouseArea {
                    id: rowMouse
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    hoverEnabled: true
                    preventStealing: true
                    cursorShape: row.controller.dragging ? Qt.ClosedHandCursor : Qt.OpenHandCursor

                    onPressed: mouse => {
                        // Leaving a rename field commits it.
                        if (row.controller.renamingId !== "")
                            row.owner.forceActiveFocus()
                        if (mouse.button === Qt.RightButton) {
                            const at = rowMouse.mapToItem(null, mouse.x, mouse.y)
                            row.owner.openMenu(row.isHeader ? "project" : "session", row.itemId, at.x, at.y)
                            return
                        }
                        const p = rowMouse.mapToItem(sidebar, mouse.x, mouse.y)
                        row.owner.grabOffset = Qt.point(mouse.x, mouse.y)
                        row.owner.grabWidth = row.width
                        row.owner.pointer = p
                        row.owner.ghost = {
                            header: row.isHeader,
                            name: row.isHeader ? row.name : row.displayName,
                            count: row.sessionCount,
                            status: row.status
                        }
                        row.controller.press(row.kind, row.itemId, row.projectPath, p.y)
                    }
                    onPositionChanged: mouse => {
                        if (!(mouse.buttons & Qt.LeftButton))
                            return
                        const p = rowMouse.mapToItem(sidebar, mouse.x, mouse.y)
                        row.owner.pointer = p
                        if (row.controller.move(p.y))
                            row.owner.updateDropTarget(p)
                    }
                    onReleased: mouse => {
                        if (mouse.button === Qt.LeftButton)
                            row.controller.release()
                    }
                    onCanceled: row.controller.release()
                    onClicked: mouse => {
                        if (mouse.button !== Qt.LeftButton)
                            return
                        if (row.isHeader)
                            row.controller.toggleCollapsed(row.itemId)
                        else
                            row.controller.select(row.itemId)
                    }
                }

                // The project's header.
                Item {
                    id: header
                    visible: row.isHeader
                    x: 12
                    y: 6
                    width: row.width - 24
                    implicitHeight: Math.max(headerName.implicitHeight, addButton.implicitHeight)

                    Text {
                        id: disclosure
                        anchors.verticalCenter: parent.verticalCenter
                        text: "▶"
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                        rotation: row.collapsed ? 0 : 90
                    }
                    Text {
                        id: headerName
                        anchors.left: disclosure.right
                        anchors.leftMargin: Theme.space1_5
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.min(implicitWidth,
                                        header.width - disclosure.width - headerCount.implicitWidth - addButton.width - 24)
                        text: row.name
                        elide: Text.ElideRight
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                        color: Theme.text
                    }
                    Text {
                        id: headerCount
                        objectName: "groupCount:" + row.itemId
                        anchors.left: headerName.right
                        anchors.leftMargin: Theme.space1_5
                        anchors.verticalCenter: parent.verticalCenter
                        text: row.sessionCount
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                    // How many of the project's sessions need the user.
                    Rectangle {
                        objectName: "groupAttention:" + row.itemId
                        visible: row.attentionCount > 0
                        anchors.left: headerCount.right
                        anchors.leftMargin: Theme.space1_5
                        anchors.verticalCenter: parent.verticalCenter
                        width: Math.max(height, groupAttentionText.implicitWidth + 8)
                        height: groupAttentionText.implicitHeight + 2
                        radius: height / 2
                        color: Theme.withAlpha(Theme.warning, 0.2)
                        Text {
                            id: groupAttentionText
                            anchors.centerIn: parent
                            text: row.attentionCount
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            font.weight: Font.Medium
                            color: Theme.warning
                        }
                    }
                    Text {
                        id: addButton
                        objectName: "groupAdd:" + row.itemId
                        anchors.right: parent.right
                        anchors.verticalCenter: parent.verticalCenter
                        text: "+"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: addMouse.containsMouse ? Theme.text : Theme.textMuted
                        OrvanToolTip {
                            visible: addMouse.containsMouse
                            text: "New session in " + row.name
                        }

                        MouseArea {
                            id: addMouse
                            anchors.fill: parent
                            anchors.margins: -Theme.space1
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            // Takes the press itself, so that it never starts a drag.
                            onClicked: row.owner.newSessionRequested(row.projectPath)
                        }
                    }
                }

                // A session.
                Item {
                    id: sessionBody
                    visible: !row.isHeader
                    x: 16
                    y: 8
                    width: row.width - 32
                    implicitHeight: lines.implicitHeight

                    StatusBadge {
                        id: badge
                        y: Math.max(0, (nameLine.height - height) / 2)
                        status: row.status
                    }

                    Column {
                        id: lines
                        anchors.left: badge.right
                        anchors.leftMargin: Theme.space2_5
                        anchors.right: parent.right
                        spacing: Theme.space0_5

                        Item {
                            id: nameLine
                            width: parent.width
                            // The field takes the name's place without making the row taller.
                            height: nameText.implicitHeight

                            Text {
                                id: nameText
                                objectName: "sessionName:" + row.itemId
                                visible: !row.renaming
                                width: parent.width - (attentionMark.visible ? attentionMark.width + 6 : 0)
                                text: row.displayName
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.Medium
                                color: Theme.text
                            }

                            // The session needs the user: "!" while it waits for an answer, a dot
                            // when it finished unseen.
                            Rectangle {
                                id: attentionMark
                                objectName: "attentionMark:" + row.itemId
                                visible: row.attention !== "" && !row.renaming
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                width: row.attention === "waiting" ? 16 : 8
                                height: row.attention === "waiting" ? 16 : 8
                                radius: height / 2
                                color: row.attention === "waiting" ? Theme.withAlpha(Theme.warning, 0.2)
                                                                   : Theme.accent
                                Text {
                                    visible: row.attention === "waiting"
                                    anchors.centerIn: parent
                                    text: "!"
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontSmall
                                    font.weight: Font.Bold
                                    color: Theme.warning
                                }
                                HoverHandler { id: markHover }
                                OrvanToolTip {
                                    visible: markHover.hovered
                                    text: row.attentionText
                                }
                            }

                            TextField {
                                id: renameField
                                objectName: "renameField:" + row.itemId
                                visible: row.renaming
                                width: parent.width
                                height: parent.height
                                padding: 0
                                leftPadding: Theme.space1
                                rightPadding: Theme.space1
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontBody
                                font.weight: Font.Medium
                                color: Theme.text
                                selectionColor: Theme.withAlpha(Theme.accent, 0.4)
                                selectedTextColor: Theme.text
                                background: Rectangle {
                                    color: Theme.surfaceHover
                                    border.color: Theme.accent
                                    border.width: 1
                                    radius: 4
                                }
                                function begin() {
                                    if (!row.renaming)
                                        return
                                    forceActiveFocus()
                                    selectAll()
                                }
                                // Focused once the menu that started the rename has closed and
                                // handed focus back, then the whole name is selected.
                                onVisibleChanged: {
                                    if (!visible)
                                        return
                                    text = row.controller.renameText
                                    Qt.callLater(renameField.begin) // qmllint disable type
                                }
                                Keys.onReturnPressed: row.controller.commitRename(row.itemId, text)
                                Keys.onEnterPressed: row.controller.commitRename(row.itemId, text)
                                Keys.onEscapePressed: row.controller.cancelRename()
                                onActiveFocusChanged: {
                                    if (!activeFocus && row.renaming)
                                        row.controller.commitRename(row.itemId, text)
                                }
                            }
                        }

                        Row {
                            spacing: Theme.space1_5
                            width: parent.width
                            clip: true

                            Text {
                                objectName: "contextUse:" + row.itemId
                                text: row.contextUse
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textMuted
                            }
                            Text {
                                visible: row.branch !== ""
                                text: "·"
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.border
                            }
                            Text {
                                objectName: "branch:" + row.itemId
                                visible: row.branch !== ""
                                width: Math.min(implicitWidth, lines.width - 60)
                                text: row.branch
                                elide: Text.ElideRight
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: Theme.textMuted
                            }
                            WorktreeMark {
                                objectName: "worktreeMark:" + row.itemId
                                visible: row.isWorktree
                                anchors.verticalCenter: parent.verticalCenter
                            }
                        }

                        Text {
                            objectName: "countdown:" + row.itemId
                            visible: row.controller.debugMode && row.countdownText !== ""
                            text: row.countdownText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            color: row.countdownColor === "blue" ? Theme.blue400
                                 : row.countdownColor === "yellow" ? Theme.yellow400
                                 : Theme.textMuted
                        }
                    }
                }

                // The active session's mark.
                Rectangle {
                    visible: row.active && !row.isHeader
                    width: 2
                    height: parent.height
                    color: Theme.accent
                }

                Rectangle {
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.border
                }

                // Where the dragged row would land.
                Rectangle {
                    objectName: "dropLine:" + row.itemId
                    visible: row.controller.dropTargetKey === row.rowKey
                    z: 2
                    x: 8
                    width: parent.width - 16
                    height: 2
                    y: row.controller.dropAfter ? parent.height - 2 : 0
                    color: Theme.accent
                }
            }
        }

        // The History tab's archive browser goes here.
        Item {
            id: historySlot
            objectName: "historySlot"
            anchors.fill: parent
            visible: ctl.tab === "history"
            // Made afresh each time the tab is chosen: leaving it forgets the search.
            Loader {
                anchors.fill: parent
                active: ctl.tab === "history"
                sourceComponent: ArchiveBrowserView {
                    shell: sidebar.shell // qmllint disable unqualified
                }
            }
        }
    }

    // The dragged row's floating copy.
    Rectangle {
        id: ghostView
        objectName: "dragGhost"
        z: 10
        visible: ctl.dragging
        x: sidebar.pointer.x - sidebar.grabOffset.x
        y: sidebar.pointer.y - sidebar.grabOffset.y
        width: sidebar.grabWidth
        height: 36
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.withAlpha(Theme.accent, 0.4)
        transformOrigin: Item.Center

        onVisibleChanged: {
            if (visible)
                popIn.restart()
        }

        ParallelAnimation {
            id: popIn
            NumberAnimation { target: ghostView; property: "scale"; from: 0.92; to: 1; duration: 150; easing.type: Easing.OutCubic }
            NumberAnimation { target: ghostView; property: "opacity"; from: 0; to: 1; duration: 150; easing.type: Easing.OutCubic }
        }

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: Theme.space1
            anchors.bottomMargin: -Theme.space1_5
            anchors.leftMargin: Theme.space0_5
            anchors.rightMargin: -Theme.space0_5
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.45)
        }

        Row {
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            spacing: Theme.space2

            Text {
                visible: !!sidebar.ghost.header
                anchors.verticalCenter: parent.verticalCenter
                text: "▶"
                rotation: 90
                font.pixelSize: Theme.fontMicro
                color: Theme.textMuted
            }
            StatusBadge {
                visible: !sidebar.ghost.header
                anchors.verticalCenter: parent.verticalCenter
                status: sidebar.ghost.status || "idle"
            }
            Text {
                objectName: "dragGhostName"
                anchors.verticalCenter: parent.verticalCenter
                text: sidebar.ghost.name || ""
                font.family: Theme.fontFamily
                font.pixelSize: sidebar.ghost.header ? Theme.fontSmall : Theme.fontBody
                font.weight: sidebar.ghost.header ? Font.DemiBold : Font.Medium
                color: Theme.text
            }
            Text {
                visible: !!sidebar.ghost.header
                anchors.verticalCenter: parent.verticalCenter
                text: sidebar.ghost.count === undefined ? "" : sidebar.ghost.count
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                color: Theme.textMuted
            }
        }
    }
}
