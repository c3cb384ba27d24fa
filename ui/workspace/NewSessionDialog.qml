import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The new-session dialog: a folder, for a git repository the branch (or a new one from a base)
// and whether to work in a worktree of it, and the model. The workspace owns the one instance and
// calls open() with an optional initial directory.
Item {
    id: root

    objectName: "newSessionDialog"
    property var shell
    readonly property alias controller: ctl
    readonly property bool opened: modal.opened
    // The model picker goes here; it reads and writes controller.model.
    readonly property alias modelPickerSlot: modelPickerSlot

    signal closed()
    // The dialog closed after starting a session (which is now the active one).
    signal sessionStarted()
    property bool startedOne: false

    function open(initialDirectory) {
        ctl.open(initialDirectory ? String(initialDirectory) : "")
        modal.open()
    }
    function close() {
        modal.close()
    }

    NewSessionController {
        id: ctl
        objectName: "newSessionController"
        onStarted: {
            root.startedOne = true
            modal.close()
        }
    }

    FolderPicker {
        id: folderPicker
        shell: root.shell
        onChosen: path => ctl.directory = path
    }

    component FieldLabel: Text {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        font.weight: Font.Medium
        color: Theme.textMuted
    }

    ModalDialog {
        id: modal
        objectName: "newSessionModal"
        title: "New Session"
        topEdge: parent ? Math.round(parent.height * 0.12) : 0
        onOpened: directoryField.forceActiveFocus()
        onClosed: {
            root.closed()
            if (root.startedOne) {
                root.startedOne = false
                root.sessionStarted()
            }
        }

        Column {
            width: parent.width
            spacing: Theme.space4

            Column {
                width: parent.width
                spacing: Theme.space1_5

                FieldLabel { text: "Working Directory" }

                Row {
                    width: parent.width
                    spacing: Theme.space2

                    TextField {
                        id: directoryField
                        objectName: "directoryField"
                        width: parent.width - browseButton.width - parent.spacing
                        height: browseButton.height + 6
                        text: ctl.directory
                        placeholderText: "/path/to/project"
                        placeholderTextColor: Theme.textMuted
                        leftPadding: Theme.space3
                        rightPadding: Theme.space3
                        topPadding: Theme.space2
                        bottomPadding: Theme.space2
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontBody
                        color: Theme.text
                        selectionColor: Theme.withAlpha(Theme.accent, 0.4)
                        selectedTextColor: Theme.text
                        onTextEdited: ctl.directory = text
                        // Enter starts the session, as "Start Session" does.
                        onAccepted: if (ctl.canStart) ctl.start()
                        background: Rectangle {
                            radius: 6
                            color: Theme.surface
                            border.width: 1
                            border.color: directoryField.activeFocus ? Theme.accent : Theme.border
                            Rectangle {
                                anchors.fill: parent
                                anchors.margins: -Theme.space0_75
                                radius: 8
                                color: "transparent"
                                border.width: 2
                                border.color: Theme.withAlpha(Theme.accent, 0.5)
                                visible: directoryField.activeFocus
                            }
                        }
                    }

                    OrvanButton {
                        id: browseButton
                        objectName: "browseButton"
                        variant: "secondary"
                        text: "Browse"
                        font.family: Theme.fontFamily
                        onClicked: folderPicker.open()
                    }
                }
            }

            Row {
                objectName: "gitLoading"
                visible: ctl.loading
                spacing: Theme.space2

                Spinner {
                    size: 14
                    color: Theme.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    text: "Loading git info..."
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.textMuted
                }
            }

            Column {
                objectName: "branchSection"
                visible: ctl.isRepo && !ctl.loading
                width: parent.width
                spacing: Theme.space4

                Column {
                    width: parent.width
                    spacing: Theme.space1_5
                    FieldLabel { text: "Branch" }
                    BranchPicker {
                        objectName: "branchPicker"
                        width: parent.width
                        options: ctl.branches
                        value: ctl.branch
                        placeholder: "Select branch..."
                        offerCreate: true
                        onPicked: value => ctl.branch = value
                    }
                }

                Column {
                    objectName: "baseBranchSection"
                    visible: ctl.branchIsNew
                    width: parent.width
                    spacing: Theme.space1_5
                    FieldLabel { text: "Base branch" }
                    BranchPicker {
                        objectName: "basePicker"
                        width: parent.width
                        options: ctl.branches
                        value: ctl.baseBranch
                        placeholder: "Select base branch..."
                        onPicked: value => ctl.baseBranch = value
                    }
                }

                CheckBox {
                    id: worktreeCheck
                    objectName: "worktreeCheck"
                    // The controller holds the state; the box only shows it.
                    checkable: false
                    checked: ctl.useWorktree
                    onClicked: ctl.useWorktree = !ctl.useWorktree
                    padding: 0
                    spacing: Theme.space2
                    text: "Create worktree"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    indicator: Rectangle {
                        implicitWidth: 14
                        implicitHeight: 14
                        y: (worktreeCheck.height - height) / 2
                        radius: 3
                        color: worktreeCheck.checked ? Theme.accent : Theme.surface
                        border.width: 1
                        border.color: worktreeCheck.checked ? Theme.accent : Theme.textMuted
                        Text {
                            anchors.centerIn: parent
                            visible: worktreeCheck.checked
                            text: "✓"
                            font.pixelSize: Theme.fontMicro
                            color: Theme.bg
                        }
                    }
                    contentItem: Text {
                        leftPadding: worktreeCheck.indicator.width + worktreeCheck.spacing
                        text: worktreeCheck.text
                        font: worktreeCheck.font
                        color: Theme.textMuted
                        verticalAlignment: Text.AlignVCenter
                    }
                }
            }

            Column {
                width: parent.width
                spacing: Theme.space1_5
                FieldLabel { text: "Model" }
                Item {
                    id: modelPickerSlot
                    objectName: "modelPickerSlot"
                    width: parent.width
                    implicitHeight: childrenRect.height
                    height: implicitHeight

                    ModelPicker {
                        objectName: "dialogModelPicker"
                        size: "md"
                        value: ctl.model
                        onPicked: (modelId) => ctl.model = modelId
                    }
                }
            }

            Text {
                objectName: "errorLine"
                visible: ctl.error !== ""
                width: parent.width
                wrapMode: Text.Wrap
                text: ctl.error
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.error
            }

            Item {
                width: parent.width
                height: startButton.height

                Row {
                    anchors.right: parent.right
                    spacing: Theme.space2

                    OrvanButton {
                        objectName: "cancelButton"
                        variant: "secondary"
                        text: "Cancel"
                        font.family: Theme.fontFamily
                        onClicked: modal.close()
                    }
                    OrvanButton {
                        id: startButton
                        objectName: "startButton"
                        variant: "primary"
                        text: ctl.working ? "Starting..." : "Start Session"
                        font.family: Theme.fontFamily
                        enabled: ctl.canStart
                        onClicked: ctl.start()
                    }
                }
            }
        }
    }
}
