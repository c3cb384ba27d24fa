import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Orvan

// The extensions panel over the whole window: the tabs "Agents", "Commands", "MCPs" and "Skills"
// with their counts, the chosen tab's list and the shown entry. The backdrop, the "×" and Escape
// close it.
Popup {
    id: popup

    required property ExtensionsPanel panel

    objectName: "extensionsPanel"
    parent: T.Overlay.overlay
    width: panel.panelWidth(parent ? parent.width : 0)
    height: 460
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
    // Opened and closed by the panel's state; closed here (Escape, the backdrop), it tells the
    // panel.
    readonly property bool wanted: panel.open
    onWantedChanged: wanted ? open() : close()
    onClosed: panel.close()

    T.Overlay.modal: Rectangle {
        objectName: "extensionsBackdrop"
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    background: PanelFrame {
        radius: 8
        // The large shadow.
        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: 8
            anchors.leftMargin: -4
            anchors.rightMargin: -4
            anchors.bottomMargin: -16
            radius: 14
            color: Qt.rgba(0, 0, 0, 0.35)
        }
    }

    contentItem: Item { // qmllint disable deferred-property-id
        Item {
            id: tabBar
            objectName: "extensionsTabs"
            width: parent.width
            height: 40

            Row {
                x: Theme.space2
                y: Theme.space2
                height: parent.height - Theme.space2
                Repeater {
                    model: popup.panel.tabNames
                    delegate: Item {
                        id: tab
                        required property int index
                        required property string modelData
                        readonly property ExtensionsPanel panel: popup.panel // qmllint disable unqualified
                        readonly property bool chosen: panel.tab === index
                        readonly property int count: panel.counts[index] ?? 0
                        objectName: "extensionsTab:" + modelData
                        width: tabRow.implicitWidth + 24
                        height: parent.height

                        Row {
                            id: tabRow
                            anchors.centerIn: parent
                            spacing: Theme.space1_5
                            Text {
                                anchors.verticalCenter: parent.verticalCenter
                                text: tab.modelData
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.Medium
                                color: tab.chosen || tabHover.hovered ? Theme.text : Theme.textMuted
                            }
                            Rectangle {
                                objectName: "extensionsTabCount"
                                anchors.verticalCenter: parent.verticalCenter
                                visible: tab.count > 0
                                width: Math.max(height, countText.implicitWidth + 10)
                                height: countText.implicitHeight + 2
                                radius: height / 2
                                color: tab.chosen ? Theme.withAlpha(Theme.accent, 0.15) : Theme.surfaceHover
                                Text {
                                    id: countText
                                    anchors.centerIn: parent
                                    text: tab.count
                                    font.family: Theme.fontFamily
                                    font.pixelSize: Theme.fontMicro
                                    color: tab.chosen ? Theme.accent : Theme.textMuted
                                }
                            }
                        }
                        Rectangle {
                            visible: tab.chosen
                            x: 8
                            width: parent.width - 16
                            height: 2
                            anchors.bottom: parent.bottom
                            color: Theme.accent
                        }
                        HoverHandler { id: tabHover }
                        TapHandler { onTapped: tab.panel.tab = tab.index }
                    }
                }
            }

            Text {
                objectName: "extensionsClose"
                anchors.right: parent.right
                anchors.rightMargin: 12
                y: 8
                text: "×"
                font.pixelSize: Theme.fontTitle
                color: closeHover.hovered ? Theme.text : Theme.textMuted
                HoverHandler { id: closeHover }
                TapHandler { onTapped: popup.panel.close() }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        ExtensionsList {
            id: list
            panel: popup.panel
            y: tabBar.height
            width: 224
            height: parent.height - y
        }
        Rectangle {
            x: list.width
            y: tabBar.height
            width: 1
            height: list.height
            color: Theme.border
        }

        Item {
            id: detailArea
            objectName: "extensionsDetail"
            x: list.width + 1
            y: tabBar.height
            width: parent.width - x
            height: parent.height - y
            readonly property string kind: popup.panel.formOpen && popup.panel.tab === 2 ? "form"
                                         : popup.panel.detail.kind

            Text {
                objectName: "extensionsSelect"
                visible: detailArea.kind === ""
                anchors.centerIn: parent
                text: popup.panel.selectText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.textMuted
            }
            Loader {
                anchors.fill: parent
                active: detailArea.kind === "agent" || detailArea.kind === "command"
                        || detailArea.kind === "skill"
                sourceComponent: ExtensionDetail { panel: popup.panel } // qmllint disable unqualified
            }
            Loader {
                anchors.fill: parent
                active: detailArea.kind === "mcp"
                sourceComponent: McpServerDetail { panel: popup.panel } // qmllint disable unqualified
            }
            Loader {
                anchors.fill: parent
                active: detailArea.kind === "form"
                sourceComponent: McpAddFormView { panel: popup.panel } // qmllint disable unqualified
            }
        }
    }
}
