import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The git panel at the workspace's right edge: the shown session's changes with the commit box,
// or its history. Everything it shows and does goes through `controller`.
Rectangle {
    id: panel

    objectName: "gitPanel"
    property GitPanelController controller
    property var shell

    color: Theme.bg

    // The border on the left.
    Rectangle {
        z: 2
        width: 1
        height: parent.height
        color: Theme.border
    }

    component Tab: Item {
        id: tab
        property string name
        property string label
        property int count: 0
        readonly property GitPanelController controller: panel.controller // qmllint disable unqualified
        readonly property bool current: controller.tab === name
        width: parent.width / 2
        height: parent.height
        HoverHandler { id: tabHover }
        MouseArea {
            anchors.fill: parent
            onClicked: tab.controller.setTab(tab.name)
        }
        Row {
            anchors.horizontalCenter: parent.horizontalCenter
            y: 10
            spacing: 6
            Text {
                text: tab.label
                font.pixelSize: Theme.fontSmall
                font.weight: Font.Medium
                color: tab.current ? Theme.accent : tabHover.hovered ? Theme.text : Theme.textMuted
            }
            Rectangle {
                objectName: tab.objectName + "Count"
                visible: tab.count > 0
                anchors.verticalCenter: parent.verticalCenter
                width: Math.max(height, countText.implicitWidth + 10)
                height: countText.implicitHeight + 2
                radius: height / 2
                color: Theme.surfaceHover
                Text {
                    id: countText
                    anchors.centerIn: parent
                    text: tab.count
                    font.pixelSize: Theme.fontMicro
                    font.weight: Font.Medium
                    color: Theme.textMuted
                }
            }
        }
        Rectangle {
            visible: tab.current
            anchors.bottom: parent.bottom
            width: parent.width
            height: 2
            color: Theme.accent
        }
    }

    component Divider: Rectangle {
        width: 1
        height: 14
        color: Theme.border
    }

    Item {
        id: tabs
        x: 1
        width: parent.width - 1
        height: 36
        Row {
            anchors.fill: parent
            Tab {
                objectName: "changesTab"
                name: "changes"
                label: "Changes"
                count: panel.controller.fileCount
            }
            Tab {
                objectName: "historyTab"
                name: "history"
                label: "History"
            }
        }
        Rectangle {
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // --- Changes ---------------------------------------------------------------------------

    Item {
        id: changes
        objectName: "changesPane"
        visible: panel.controller.tab === "changes"
        x: 1
        y: tabs.height
        width: parent.width - 1
        height: parent.height - tabs.height

        Row {
            id: toolbar
            objectName: "gitToolbar"
            anchors.horizontalCenter: parent.horizontalCenter
            y: 8
            height: 22
            spacing: 6

            GitIconButton {
                objectName: "tickAllButton"
                icon: "tick-" + panel.controller.ticks
                tip: panel.controller.tickAllTooltip
                onClicked: panel.controller.tickAll()
            }
            GitIconButton {
                id: refreshButton
                objectName: "refreshButton"
                icon: "refresh"
                tip: "Refresh"
                onClicked: panel.controller.refresh()
                RotationAnimator on rotation {
                    from: 0
                    to: 360
                    duration: Theme.spinMs
                    loops: Animation.Infinite
                    running: panel.controller.refreshing && refreshButton.visible
                    onRunningChanged: if (!running) refreshButton.rotation = 0
                }
            }
            Divider { anchors.verticalCenter: parent.verticalCenter }
            Row {
                spacing: 6
                enabled: !panel.controller.syncing
                opacity: enabled ? 1 : 0.5
                GitIconButton {
                    objectName: "fetchButton"
                    icon: "fetch"
                    tip: "Fetch"
                    busy: panel.controller.syncing
                    onClicked: panel.controller.fetch()
                }
                GitIconButton {
                    objectName: "pullButton"
                    icon: "pull"
                    tip: "Pull"
                    badge: panel.controller.behind
                    onClicked: panel.controller.pull()
                }
                GitIconButton {
                    objectName: "pushButton"
                    icon: "push"
                    tip: "Push"
                    badge: panel.controller.ahead
                    onClicked: panel.controller.push()
                }
                Divider { anchors.verticalCenter: parent.verticalCenter }
                GitIconButton {
                    objectName: "stashButton"
                    icon: "stash"
                    tip: "Stash"
                    onClicked: panel.controller.stash()
                }
                GitIconButton {
                    objectName: "popStashButton"
                    icon: "pop"
                    tip: "Pop Stash"
                    onClicked: panel.controller.popStash()
                }
            }
        }

        Text {
            objectName: "noChanges"
            visible: panel.controller.fileCount === 0
            anchors.horizontalCenter: parent.horizontalCenter
            y: fileList.y + (fileList.height - height) / 2
            text: "No uncommitted changes"
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }

        ListView {
            id: fileList
            objectName: "fileList"
            y: toolbar.y + toolbar.height + 8
            width: parent.width
            height: commitBox.y - y
            clip: true
            topMargin: 4
            bottomMargin: 4
            boundsBehavior: Flickable.StopAtBounds
            model: panel.controller.files
            ScrollBar.vertical: OrvanScrollBar {}

            delegate: Rectangle {
                id: fileRow
                required property int index
                required property string path
                required property string chipText
                required property color chipColor
                required property bool checked
                required property bool active
                readonly property GitPanel owner: panel // qmllint disable unqualified
                readonly property GitPanelController controller: panel.controller // qmllint disable unqualified
                objectName: "fileRow" + index
                width: ListView.view.width
                height: 24
                color: active || rowHover.hovered ? Theme.surfaceHover : "transparent"
                HoverHandler { id: rowHover }
                MouseArea {
                    anchors.fill: parent
                    acceptedButtons: Qt.LeftButton | Qt.RightButton
                    onClicked: (mouse) => {
                        if (mouse.button === Qt.RightButton)
                            fileRow.owner.openFileMenu(fileRow.path,
                                                       mapToItem(fileRow.owner, mouse.x, mouse.y))
                        else
                            fileRow.controller.showFileDiff(fileRow.path)
                    }
                }
                Row {
                    x: 12
                    width: parent.width - 24
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    GitIcon {
                        objectName: "tick"
                        anchors.verticalCenter: parent.verticalCenter
                        name: fileRow.checked ? "tick-all" : "tick-none"
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -3
                            onClicked: fileRow.controller.toggleTick(fileRow.path)
                        }
                    }
                    GitStatusChip {
                        anchors.verticalCenter: parent.verticalCenter
                        text: fileRow.chipText
                        hue: fileRow.chipColor
                    }
                    Text {
                        width: parent.width - 14 - 16 - 16
                        anchors.verticalCenter: parent.verticalCenter
                        text: fileRow.path
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSmall
                        color: Theme.text
                        HoverHandler { id: pathHover }
                        OrvanToolTip {
                            visible: pathHover.hovered
                            text: fileRow.path
                        }
                    }
                }
            }
        }

        Rectangle {
            id: commitBox
            objectName: "commitBox"
            anchors.bottom: parent.bottom
            width: parent.width
            height: commitColumn.implicitHeight + 24
            color: "transparent"
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
            Column {
                id: commitColumn
                x: 12
                y: 12
                width: parent.width - 24
                spacing: 8

                Rectangle {
                    width: parent.width
                    height: 3 * 16 + 12
                    radius: 6
                    color: Theme.surface
                    border.width: 1
                    border.color: message.activeFocus ? Theme.withAlpha(Theme.accent, 0.5)
                                                      : Theme.border

                    TextArea {
                        id: message
                        objectName: "commitMessage"
                        anchors.fill: parent
                        leftPadding: 10
                        rightPadding: 32
                        topPadding: 6
                        bottomPadding: 6
                        wrapMode: TextEdit.Wrap
                        font.pixelSize: Theme.fontSmall
                        color: Theme.text
                        placeholderText: "Commit message..."
                        placeholderTextColor: Theme.textMuted
                        selectByMouse: true
                        background: null
                        text: panel.controller.commitMessage
                        onTextChanged: if (text !== panel.controller.commitMessage)
                                           panel.controller.commitMessage = text
                        // Ctrl+Enter commits (Qt reads the Command key as Control on macOS).
                        Keys.onPressed: (event) => {
                            if ((event.key === Qt.Key_Return || event.key === Qt.Key_Enter)
                                    && (event.modifiers & Qt.ControlModifier)) {
                                event.accepted = true
                                panel.controller.commit()
                            }
                        }
                    }

                    GitIconButton {
                        objectName: "generateButton"
                        anchors.right: parent.right
                        anchors.top: parent.top
                        anchors.margins: 6
                        icon: "sparkle"
                        tip: "Generate commit message"
                        hoverColor: Theme.accent
                        busy: panel.controller.generating
                        enabled: panel.controller.canGenerate
                        opacity: enabled ? 1 : 0.4
                        onClicked: panel.controller.generateMessage()
                    }
                }

                OrvanButton {
                    id: commitButton
                    objectName: "commitButton"
                    width: parent.width
                    variant: "primary"
                    size: "sm"
                    text: panel.controller.commitText
                    enabled: panel.controller.canCommit
                    onClicked: panel.controller.commit()
                    contentItem: Row { // qmllint disable deferred-property-id
                        spacing: 6
                        Item {
                            width: (commitButton.availableWidth - commitLabel.implicitWidth
                                    - (commitSpinner.visible ? 18 : 0)) / 2
                            height: 1
                        }
                        Spinner {
                            id: commitSpinner
                            visible: panel.controller.committing
                            size: 12
                            color: commitLabel.color
                            anchors.verticalCenter: parent.verticalCenter
                        }
                        Text {
                            id: commitLabel
                            text: commitButton.text
                            font: commitButton.font
                            color: commitButton.look.text
                            anchors.verticalCenter: parent.verticalCenter
                        }
                    }
                }

                Item {
                    objectName: "gitFailure"
                    visible: panel.controller.failure !== ""
                    width: parent.width
                    height: visible ? failureText.implicitHeight : 0
                    Text {
                        id: failureText
                        objectName: "gitFailureText"
                        width: parent.width - 18
                        text: panel.controller.failure
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        maximumLineCount: 3
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontTiny
                        color: Theme.error
                        HoverHandler { id: failureHover }
                        OrvanToolTip {
                            visible: failureHover.hovered
                                     && panel.controller.failureDetail !== failureText.text
                            text: panel.controller.failureDetail
                        }
                    }
                    GitIcon {
                        anchors.right: parent.right
                        name: "close"
                        size: 12
                        MouseArea {
                            anchors.fill: parent
                            anchors.margins: -3
                            onClicked: panel.controller.dismissFailure()
                        }
                    }
                }
            }
        }
    }

    // --- History ---------------------------------------------------------------------------

    Item {
        id: historyPane
        objectName: "historyPane"
        visible: panel.controller.tab === "history"
        x: 1
        y: tabs.height
        width: parent.width - 1
        height: parent.height - tabs.height

        Spinner {
            objectName: "historySpinner"
            visible: panel.controller.historyLoading
            anchors.centerIn: parent
            size: 16
            color: Theme.textMuted
        }
        Text {
            objectName: "noCommits"
            visible: !panel.controller.historyLoading && panel.controller.historyCount === 0
            anchors.centerIn: parent
            text: "No commits found"
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }

        ListView {
            id: historyList
            objectName: "historyList"
            visible: !panel.controller.historyLoading
            anchors.fill: parent
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            model: panel.controller.history
            ScrollBar.vertical: OrvanScrollBar {}

            delegate: Rectangle {
                id: entry
                required property int index
                required property string kind
                required property string path
                required property string chipText
                required property color chipColor
                required property bool active
                required property string hash
                required property string shortHash
                required property string message
                required property string author
                required property string age
                readonly property GitPanelController controller: panel.controller // qmllint disable unqualified
                readonly property bool isCommit: kind === "commit"
                readonly property bool isFile: kind === "commitFile"
                objectName: (isCommit ? "commitRow" : isFile ? "commitFileRow" : kind + "Row") + index
                width: ListView.view.width
                height: isCommit ? commitLines.implicitHeight + 12
                      : isFile ? 24 : kind === "loading" ? 38 : emptyText.implicitHeight + 16
                color: (isCommit || isFile) && (active || entryHover.hovered) ? Theme.surfaceHover
                                                                              : "transparent"
                HoverHandler { id: entryHover }
                MouseArea {
                    anchors.fill: parent
                    enabled: entry.isCommit || entry.isFile
                    onClicked: {
                        if (entry.isCommit)
                            entry.controller.openCommit(entry.hash)
                        else
                            entry.controller.showCommitFileDiff(entry.path)
                    }
                }
                // The open commit's files sit under a line.
                Rectangle {
                    visible: entry.isCommit && entry.active
                    anchors.bottom: parent.bottom
                    width: parent.width
                    height: 1
                    color: Theme.border
                }

                Column {
                    id: commitLines
                    visible: entry.isCommit
                    x: 12
                    y: 6
                    width: parent.width - 24
                    spacing: 2
                    Row {
                        width: parent.width
                        spacing: 6
                        GitIcon {
                            anchors.verticalCenter: parent.verticalCenter
                            name: "triangle"
                            size: 12
                            rotation: entry.active ? 90 : 0
                        }
                        Text {
                            width: parent.width - 18
                            text: entry.message
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontSmall
                            color: Theme.text
                        }
                    }
                    Row {
                        x: 18
                        width: parent.width - 18
                        spacing: 6
                        Text {
                            text: entry.shortHash
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            color: Theme.textMuted
                        }
                        Text {
                            width: Math.min(implicitWidth, parent.width - 140)
                            text: entry.author
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.fontMicro
                            color: Theme.textMuted
                        }
                        Text {
                            text: entry.age
                            font.pixelSize: Theme.fontMicro
                            color: Theme.textMuted
                        }
                    }
                }

                Row {
                    visible: entry.isFile
                    x: 28
                    width: parent.width - 40
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: 8
                    GitStatusChip {
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.chipText
                        hue: entry.chipColor
                    }
                    Text {
                        width: parent.width - 24
                        anchors.verticalCenter: parent.verticalCenter
                        text: entry.path
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSmall
                        color: Theme.text
                    }
                }

                Spinner {
                    visible: entry.kind === "loading"
                    anchors.centerIn: parent
                    size: 14
                    color: Theme.textMuted
                }
                Text {
                    id: emptyText
                    visible: entry.kind === "empty"
                    x: 12
                    y: 8
                    text: "No files changed"
                    font.pixelSize: Theme.fontMicro
                    color: Theme.textMuted
                }
            }
        }
    }

    // --- The file menu ---------------------------------------------------------------------

    ContextMenu {
        id: fileMenu
        objectName: "gitFileMenu"
    }

    ConfirmDialog {
        id: confirmDialog
        acceptText: "Discard"
    }

    function openFileMenu(path, at) {
        fileMenu.items = [
            { label: "Discard Changes", danger: true,
              onClick: () => panel.confirm(panel.controller.discardQuestion(path),
                                           () => panel.controller.discard(path)) },
            { separator: true },
            { label: "Discard All Changes", danger: true,
              onClick: () => panel.confirm(panel.controller.discardAllQuestion(),
                                           () => panel.controller.discardAll()) }
        ]
        const p = panel.mapToItem(null, at.x, at.y)
        fileMenu.atX = p.x
        fileMenu.atY = p.y
        fileMenu.open()
    }

    function confirm(text, then) {
        const answer = function (yes) { if (yes) then() }
        // macOS's own alert fits there; elsewhere the system's box would not match the app.
        if (Qt.platform.os !== "osx" || !panel.shell) {
            confirmDialog.ask("Discard Changes", text, answer)
            return
        }
        panel.shell.ask(text, { title: "Discard Changes", kind: "warning" }, answer)
    }
}
