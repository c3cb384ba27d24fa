import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The keyboard-shortcuts window: a searchable table of the app's shortcuts.
Rectangle {
    id: view

    property var shell
    property var params: ({})
    readonly property var groups: ShortcutTable.groups(search.text)

    objectName: "keyboardShortcutsView"
    color: Theme.bg

    Flickable {
        id: scroller
        anchors.fill: parent
        contentHeight: column.implicitHeight + 48
        clip: true
        ScrollBar.vertical: OrvanScrollBar {}

        Column {
            id: column
            x: 24
            y: 24
            width: scroller.width - 48
            spacing: 0

            Text {
                text: "Keyboard Shortcuts"
                font.pixelSize: Theme.fontTitle
                font.weight: Font.DemiBold
                color: Theme.text
                bottomPadding: Theme.space4
            }

            TextField {
                id: search
                objectName: "shortcutSearch"
                width: parent.width
                focus: true
                leftPadding: Theme.space3
                rightPadding: Theme.space3
                topPadding: Theme.space2
                bottomPadding: Theme.space2
                font.pixelSize: Theme.fontBody
                color: Theme.text
                placeholderText: "Search shortcuts..."
                placeholderTextColor: Theme.textMuted
                selectByMouse: true
                background: Rectangle {
                    color: Theme.surface
                    radius: 8
                    border.width: 1
                    border.color: search.activeFocus ? Theme.accent : Theme.border
                }
                Component.onCompleted: forceActiveFocus()
            }

            Item { width: 1; height: view.groups.length === 0 ? 32 : 20 }

            Text {
                objectName: "noShortcutsMatch"
                visible: view.groups.length === 0
                width: parent.width
                horizontalAlignment: Text.AlignHCenter
                text: ShortcutTable.noMatchText(search.text)
                font.pixelSize: Theme.fontBody
                color: Theme.textMuted
                wrapMode: Text.Wrap
            }

            Repeater {
                model: view.groups

                delegate: Column {
                    id: group
                    required property var modelData
                    required property int index
                    width: parent ? parent.width : 0
                    topPadding: index > 0 ? Theme.space6 : 0

                    Text {
                        text: group.modelData.name.toUpperCase()
                        font.pixelSize: Theme.fontBody
                        font.weight: Font.Medium
                        font.letterSpacing: 1.2
                        color: Theme.textMuted
                        bottomPadding: Theme.space3
                    }

                    Rectangle {
                        width: parent.width
                        height: rows.implicitHeight + 2
                        color: Theme.surface
                        radius: 8
                        border.width: 1
                        border.color: Theme.border

                        Column {
                            id: rows
                            x: 1
                            y: 1
                            width: parent.width - 2

                            Repeater {
                                model: group.modelData.rows

                                delegate: Item {
                                    id: row
                                    required property var modelData
                                    required property int index
                                    objectName: "shortcutRow:" + modelData.action
                                    width: parent ? parent.width : 0
                                    implicitHeight: Math.max(action.implicitHeight, cap.implicitHeight) + 24

                                    Rectangle {
                                        visible: row.index > 0
                                        width: parent.width
                                        height: 1
                                        color: Theme.border
                                    }
                                    Text {
                                        id: action
                                        x: 16
                                        anchors.verticalCenter: parent.verticalCenter
                                        text: row.modelData.action
                                        font.pixelSize: Theme.fontBody
                                        color: Theme.text
                                    }
                                    Rectangle {
                                        id: cap
                                        anchors.right: parent.right
                                        anchors.rightMargin: Theme.space4
                                        anchors.verticalCenter: parent.verticalCenter
                                        implicitWidth: keys.implicitWidth + 16
                                        implicitHeight: keys.implicitHeight + 8
                                        width: implicitWidth
                                        height: implicitHeight
                                        color: Theme.bg
                                        radius: 4
                                        border.width: 1
                                        border.color: Theme.border
                                        Text {
                                            id: keys
                                            anchors.centerIn: parent
                                            text: row.modelData.keys
                                            font.pixelSize: Theme.fontSmall
                                            font.family: Theme.fontFamily
                                            color: Theme.text
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }
}
