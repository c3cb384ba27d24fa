import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Orvan

// A menu at a point of the window. `items`: separators ({separator: true}) and entries
// ({label, onClick, danger, disabled}). A click anywhere else, a right-click or Escape closes it;
// choosing an entry runs it and then closes the menu. `closed` tells the owner.
Popup {
    id: menu

    property var items: []
    property real atX: 0
    property real atY: 0

    parent: T.Overlay.overlay
    modal: true
    dim: false
    focus: true
    margins: -1 // placed by the rule below, not by the popup's own
    padding: 0
    topPadding: Theme.space1
    bottomPadding: Theme.space1
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    readonly property point placed: ViewLooks.contextMenuPosition(
        atX, atY, implicitWidth, implicitHeight,
        parent ? parent.width : 0, parent ? parent.height : 0)
    x: placed.x
    y: placed.y

    T.Overlay.modal: Item {}

    background: PanelFrame {
        objectName: "contextMenuPanel"
        radius: 8

        Rectangle {
            z: -1
            anchors.fill: parent
            anchors.topMargin: Theme.space1
            anchors.leftMargin: Theme.space0_5
            anchors.rightMargin: -Theme.space0_5
            anchors.bottomMargin: -Theme.space1_5
            radius: 10
            color: Qt.rgba(0, 0, 0, 0.45)
        }
    }

    contentItem: Column { // qmllint disable deferred-property-id
        width: Math.max(180, implicitWidth)

        Repeater {
            model: menu.items

            delegate: Loader {
                id: row
                required property var modelData
                // At least as wide as its own entry, so that the menu grows to its widest one.
                width: Math.max(implicitWidth, parent ? parent.width : 0)
                sourceComponent: row.modelData.separator ? separatorRow : entryRow

                Component {
                    id: separatorRow
                    Item {
                        implicitHeight: 9
                        implicitWidth: 180
                        Rectangle {
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width
                            height: 1
                            color: Theme.border
                        }
                    }
                }

                Component {
                    id: entryRow
                    Rectangle {
                        id: entryItem
                        readonly property var entry: row.modelData // qmllint disable unqualified
                        readonly property Popup owner: menu // qmllint disable unqualified
                        objectName: "contextMenuEntry:" + entry.label
                        readonly property bool danger: !!entry.danger
                        readonly property bool inert: !!entry.disabled
                        implicitWidth: Math.max(180, label.implicitWidth + 24)
                        implicitHeight: label.implicitHeight + 12
                        color: !inert && hover.hovered
                               ? (danger ? Theme.withAlpha(Theme.red500, 0.10) : Theme.surfaceHover)
                               : "transparent"
                        opacity: inert ? 0.5 : 1

                        Text {
                            id: label
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            text: entryItem.entry.label
                            font.pixelSize: Theme.fontSmall
                            color: entryItem.inert ? Theme.textMuted
                                                   : entryItem.danger ? Theme.red400 : Theme.text
                        }

                        HoverHandler { id: hover }
                        TapHandler {
                            enabled: !entryItem.inert
                            onTapped: {
                                if (typeof entryItem.entry.onClick === "function")
                                    entryItem.entry.onClick()
                                entryItem.owner.close()
                            }
                        }
                    }
                }
            }
        }
    }
}
