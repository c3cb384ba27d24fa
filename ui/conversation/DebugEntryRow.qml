import QtQuick
import QtQuick.Controls.Basic
import Orvan

// One raw message exchanged with Claude Code, shut until clicked.
Item {
    id: row

    property bool send: false
    property string label
    property string time
    property string json
    property bool open: false
    signal toggled()

    readonly property color hue: send ? Theme.cyan500 : Theme.emerald500

    implicitHeight: frame.height + 4

    Rectangle {
        id: frame
        x: 16
        y: 2
        width: row.width - 32
        height: header.height + (row.open ? body.height + 1 : 0) + 2
        radius: 4
        color: Theme.withAlpha(row.hue, 0.05)
        border.width: 1
        border.color: Theme.withAlpha(row.hue, 0.2)
        clip: true

        Rectangle {
            id: header
            objectName: "debugHeader"
            x: 1
            y: 1
            width: parent.width - 2
            height: headerRow.implicitHeight + 8
            color: headerHover.hovered ? Qt.rgba(1, 1, 1, 0.05) : "transparent"

            HoverHandler { id: headerHover; cursorShape: Qt.PointingHandCursor }
            MouseArea {
                anchors.fill: parent
                onClicked: row.toggled()
            }

            Row {
                id: headerRow
                x: 8
                y: 4
                width: parent.width - 16
                spacing: Theme.space2

                Text {
                    text: row.open ? "▾" : "▸"
                    font.pixelSize: Theme.fontMicro
                    width: 12
                    color: Theme.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Rectangle {
                    width: badge.implicitWidth + 8
                    height: badge.implicitHeight + 2
                    radius: 3
                    color: Theme.withAlpha(row.hue, 0.15)
                    anchors.verticalCenter: parent.verticalCenter
                    Text {
                        id: badge
                        anchors.centerIn: parent
                        text: row.send ? "SEND" : "RECV"
                        font.pixelSize: Theme.fontMicro
                        font.bold: true
                        font.family: Theme.fontFamily
                        color: row.send ? Theme.cyan400 : Theme.emerald400
                    }
                }
                Text {
                    objectName: "debugLabel"
                    width: headerRow.width - 12 - badge.implicitWidth - 8 - stamp.implicitWidth - 3 * 8
                    text: row.label
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTiny
                    font.family: Theme.fontFamily
                    color: Theme.textMuted
                    anchors.verticalCenter: parent.verticalCenter
                }
                Text {
                    id: stamp
                    text: row.time
                    font.pixelSize: Theme.fontMicro
                    font.family: Theme.fontFamily
                    color: Theme.withAlpha(Theme.textMuted, 0.5)
                    anchors.verticalCenter: parent.verticalCenter
                }
            }
        }

        Rectangle {
            x: 1
            y: header.y + header.height
            width: parent.width - 2
            height: 1
            visible: row.open
            color: Theme.withAlpha(row.hue, 0.2)
        }

        Flickable {
            id: body
            visible: row.open
            x: 1
            y: header.y + header.height + 1
            width: parent.width - 2
            height: Math.min(jsonText.implicitHeight + 16, 256)
            contentHeight: jsonText.implicitHeight + 16
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: OrvanScrollBar {}

            TextEdit {
                id: jsonText
                objectName: "debugJson"
                x: 8
                y: 8
                width: body.width - 16
                text: row.open ? row.json : ""
                readOnly: true
                selectByMouse: true
                wrapMode: TextEdit.WrapAnywhere
                font.pixelSize: Theme.fontMicro
                font.family: Theme.fontFamily
                color: Theme.textMuted
            }
        }
    }
}
