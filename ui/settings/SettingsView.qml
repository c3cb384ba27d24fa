import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The settings window: the side navigation and the section it shows. Each section is made anew
// when it is shown, so it asks the host again.
Rectangle {
    id: root
    property var shell
    property var params: ({})
    objectName: "settingsView"
    color: Theme.bg

    SettingsController { id: settings }

    // A box of rows with a line between them.
    component Panel: Rectangle {
        default property alias rows: column.data
        width: parent ? parent.width : 0
        implicitHeight: column.implicitHeight + 2
        radius: 8
        color: Theme.surface
        border.width: 1
        border.color: Theme.border
        Column {
            id: column
            x: 1
            y: 1
            width: parent.width - 2
        }
    }

    // One row of a panel: a label (with an optional line under it) on the left, `control` on the
    // right. `last` rows draw no line under them.
    component PanelRow: Item {
        id: panelRow
        property string label
        property string note
        property bool last: false
        default property alias control: slot.data
        width: parent ? parent.width : 0
        implicitHeight: Math.max(labels.implicitHeight, slot.childrenRect.height) + 24
        Column {
            id: labels
            x: 16
            // The label wraps rather than run under the control.
            width: parent.width - 32 - (slot.width > 0 ? slot.width + 16 : 0)
            anchors.verticalCenter: parent.verticalCenter
            spacing: 2
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                text: panelRow.label
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontBody
                color: Theme.text
            }
            Text {
                width: parent.width
                wrapMode: Text.Wrap
                visible: panelRow.note !== ""
                text: panelRow.note
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textMuted
            }
        }
        Item {
            id: slot
            anchors.right: parent.right
            anchors.rightMargin: 16
            anchors.verticalCenter: parent.verticalCenter
            width: childrenRect.width
            height: childrenRect.height
        }
        Rectangle {
            visible: !panelRow.last
            anchors.bottom: parent.bottom
            width: parent.width
            height: 1
            color: Theme.border
        }
    }

    // A read-only value of a row.
    component Value: Text {
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textMuted
    }

    // A muted line inside a panel: loading, not signed in, failures.
    component PanelLine: Text {
        x: 16
        width: parent ? parent.width - 32 : 0
        topPadding: 12
        bottomPadding: 12
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.textMuted
    }

    // A row that is the label of a check box: a click anywhere on it toggles the box.
    component CheckRow: PanelRow {
        id: checkRow
        property bool checked
        signal toggled(bool checked)
        Rectangle {
            objectName: checkRow.objectName + "Box"
            width: 16
            height: 16
            radius: 4
            color: checkRow.checked ? Theme.accent : Theme.surface
            border.width: 1
            border.color: checkRow.checked ? Theme.accent : Theme.border
            // The tick, drawn: an image would be a texture the software renderer keeps.
            Canvas {
                anchors.fill: parent
                visible: checkRow.checked
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Theme.bg
                    ctx.lineWidth = 2
                    ctx.lineCap = "round"
                    ctx.beginPath()
                    ctx.moveTo(4, 8.5); ctx.lineTo(7, 11.5); ctx.lineTo(12.5, 5)
                    ctx.stroke()
                }
            }
        }
        MouseArea {
            parent: checkRow
            anchors.fill: parent
            cursorShape: Qt.PointingHandCursor
            onClicked: checkRow.toggled(!checkRow.checked)
        }
    }

    Row {
        anchors.fill: parent

        Rectangle {
            id: nav
            objectName: "settingsNav"
            width: 160
            height: parent.height
            color: "transparent"
            Rectangle {
                anchors.right: parent.right
                width: 1
                height: parent.height
                color: Theme.border
            }
            Column {
                x: 10
                y: 48
                width: parent.width - 20
                spacing: 2
                Repeater {
                    model: settings.sections
                    delegate: Rectangle {
                        id: navButton
                        required property var modelData
                        readonly property bool selected: settings.section === modelData.id // qmllint disable unqualified
                        objectName: "settingsNav-" + modelData.id
                        width: parent ? parent.width : 0
                        height: navText.implicitHeight + 12
                        radius: 6
                        color: selected ? Theme.surface
                                        : navArea.containsMouse ? Theme.withAlpha(Theme.surface, 0.5)
                                                                : "transparent"
                        Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                        Text {
                            id: navText
                            x: 10
                            anchors.verticalCenter: parent.verticalCenter
                            text: navButton.modelData.label
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontBody
                            font.weight: navButton.selected ? Font.Medium : Font.Normal
                            color: navButton.selected || navArea.containsMouse ? Theme.text
                                                                              : Theme.textMuted
                            Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                        }
                        MouseArea {
                            id: navArea
                            anchors.fill: parent
                            hoverEnabled: true
                            onClicked: settings.select(navButton.modelData.id) // qmllint disable unqualified
                        }
                    }
                }
            }
        }

        Flickable {
            id: content
            objectName: "settingsContent"
            width: parent.width - nav.width
            height: parent.height
            clip: true
            contentWidth: width
            contentHeight: sectionLoader.implicitHeight + 48 + 24
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: OrvanScrollBar {}

            Loader {
                id: sectionLoader
                x: 24
                y: 48
                width: content.width - 48
                sourceComponent: settings.section === "claude" ? claudeSection
                               : settings.section === "sessions" ? sessionsSection
                               : settings.section === "git" ? gitSection : advancedSection
            }
        }
    }

    Component {
        id: claudeSection
        Column {
            id: section
            readonly property SettingsController controller: settings // qmllint disable unqualified
            spacing: 16
            Panel {
                objectName: "accountPanel"
                PanelLine {
                    objectName: "accountLoading"
                    visible: section.controller.accountLoading
                    text: "Loading..."
                }
                PanelLine {
                    objectName: "accountProblem"
                    visible: !section.controller.accountLoading && section.controller.accountError !== ""
                    text: section.controller.accountError
                }
                PanelLine {
                    objectName: "notSignedIn"
                    visible: !section.controller.accountLoading && section.controller.accountError === ""
                             && !section.controller.loggedIn
                    text: "Not signed in"
                }
                PanelRow {
                    objectName: "accountRow"
                    visible: !section.controller.accountLoading && section.controller.loggedIn
                    label: "Account"
                    Value { objectName: "accountEmail"; text: section.controller.accountEmail }
                }
                PanelRow {
                    objectName: "planRow"
                    visible: !section.controller.accountLoading && section.controller.loggedIn
                    last: true
                    label: "Plan"
                    Value { objectName: "accountPlan"; text: section.controller.accountPlan }
                }
            }
            Panel {
                objectName: "modelPanel"
                PanelRow {
                    label: "Default model"
                    ModelPicker {
                        objectName: "settingsModelPicker"
                        value: section.controller.defaultModel
                        onPicked: (modelId) => section.controller.setDefaultModel(modelId)
                    }
                }
                CheckRow {
                    objectName: "legacyModels"
                    last: true
                    label: "Enable legacy models"
                    checked: section.controller.showLegacyModels
                    onToggled: (on) => section.controller.setShowLegacyModels(on)
                }
            }
        }
    }

    Component {
        id: sessionsSection
        Column {
            id: section
            readonly property SettingsController controller: settings // qmllint disable unqualified
            Panel {
                PanelRow {
                    label: "Auto-archive after"
                    note: "Archive inactive sessions after this duration of active app use"
                    OrvanComboBox {
                        objectName: "autoArchiveChoice"
                        width: 140
                        height: 28
                        cornerRadius: 4
                        fillColor: Theme.surface
                        font.pixelSize: Theme.fontBody
                        model: section.controller.autoArchiveLabels
                        currentIndex: section.controller.autoArchiveIndex
                        onActivated: (index) => section.controller.chooseAutoArchive(index)
                    }
                }
                CheckRow {
                    objectName: "notifyWhenNeeded"
                    last: true
                    label: "Notify me when a session needs me"
                    note: "A desktop notice when a session asks something or finishes while you look elsewhere"
                    checked: section.controller.notifyWhenNeeded
                    onToggled: (on) => section.controller.setNotifyWhenNeeded(on)
                }
            }
        }
    }

    Component {
        id: gitSection
        Column {
            id: section
            readonly property SettingsController controller: settings // qmllint disable unqualified
            Panel {
                objectName: "gitPanel"
                PanelLine {
                    objectName: "gitLoading"
                    visible: section.controller.gitLoading
                    text: "Loading..."
                }
                PanelLine {
                    objectName: "gitProblem"
                    visible: section.controller.gitError !== ""
                    text: section.controller.gitError
                }
                Repeater {
                    model: section.controller.gitRows
                    delegate: PanelRow {
                        id: gitRow
                        required property var modelData
                        required property int index
                        objectName: "gitRow" + index
                        last: index === 5
                        label: modelData.label
                        Value { text: gitRow.modelData.value }
                    }
                }
            }
        }
    }

    Component {
        id: advancedSection
        Column {
            id: section
            readonly property SettingsController controller: settings // qmllint disable unqualified
            Panel {
                CheckRow {
                    objectName: "debugMode"
                    last: true
                    label: "Enable debug mode"
                    note: "Show raw SDK messages in session conversations"
                    checked: section.controller.debugMode
                    onToggled: (on) => section.controller.setDebugMode(on)
                }
            }
        }
    }
}
