import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The session toolbar's "Extensions" button: a four-square glyph, the word, and the number of
// agents, commands, MCP servers and skills of the session's folder. A click opens or closes the
// panel.
Button {
    id: control

    required property ExtensionsPanel panel

    objectName: "extensionsButton"
    hoverEnabled: true
    leftPadding: Theme.space2
    rightPadding: Theme.space2
    topPadding: Theme.space1
    bottomPadding: Theme.space1
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontSmall
    onClicked: panel.toggle()

    contentItem: Row { // qmllint disable deferred-property-id
        spacing: Theme.space1_5

        // Four small squares in a 2 × 2 grid.
        Grid {
            anchors.verticalCenter: parent.verticalCenter
            columns: 2
            spacing: 2
            Repeater {
                model: 4
                Rectangle {
                    readonly property bool lit: control.hovered // qmllint disable unqualified
                    width: 5
                    height: 5
                    radius: 1
                    color: "transparent"
                    border.width: 1
                    border.color: lit ? Theme.text : Theme.textMuted
                }
            }
        }
        Text {
            anchors.verticalCenter: parent.verticalCenter
            text: "Extensions"
            font: control.font
            color: control.hovered ? Theme.text : Theme.textMuted
        }
        Rectangle {
            objectName: "extensionsTotal"
            anchors.verticalCenter: parent.verticalCenter
            visible: control.panel.total > 0
            width: Math.max(height, total.implicitWidth + 10)
            height: total.implicitHeight + 2
            radius: height / 2
            color: Theme.withAlpha(Theme.accent, 0.15)
            Text {
                id: total
                anchors.centerIn: parent
                text: control.panel.total
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMicro
                color: Theme.accent
            }
        }
    }

    background: Rectangle {
        radius: 6
        color: control.hovered ? Theme.surfaceHover : Theme.surface
        border.width: 1
        border.color: Theme.border

        Rectangle {
            anchors.fill: parent
            anchors.margins: -Theme.space0_75
            radius: 8
            color: "transparent"
            border.width: 2
            border.color: Theme.withAlpha(Theme.accent, 0.5)
            visible: control.visualFocus
        }
    }
}
