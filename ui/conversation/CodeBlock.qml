import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A code block of assistant text: scrolls sideways, with a copy button that shows on hover.
Rectangle {
    id: block

    property string code
    property string language
    property bool small: false
    readonly property var style: MarkdownStyle.codeStyle(small)
    property bool copied: false

    implicitHeight: codeText.implicitHeight + 2 * style.paddingVertical + 2
    color: Theme.surface
    radius: 6
    border.width: 1
    border.color: Theme.border

    HoverHandler { id: blockHover }

    Flickable {
        id: scroller
        anchors.fill: parent
        anchors.margins: Theme.spacePx
        contentWidth: codeText.implicitWidth + 2 * block.style.paddingHorizontal
        contentHeight: height
        flickableDirection: Flickable.HorizontalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.horizontal: OrvanScrollBar {}

        TextEdit {
            id: codeText
            objectName: "codeText"
            x: block.style.paddingHorizontal
            y: block.style.paddingVertical
            text: block.code
            readOnly: true
            selectByMouse: true
            textFormat: TextEdit.PlainText
            font.family: Theme.fontFamily
            font.pixelSize: block.style.fontPixels
            color: Theme.text
            selectionColor: Theme.withAlpha(Theme.accent, 0.3)
        }
    }

    Rectangle {
        id: copyButton
        objectName: "copyCode"
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.topMargin: Theme.space1_5
        anchors.rightMargin: Theme.space1_5
        width: 24
        height: 24
        radius: 4
        color: copyHover.hovered ? Theme.border : Theme.surface
        border.width: 1
        border.color: Theme.border
        opacity: blockHover.hovered ? 1 : 0
        Behavior on opacity { NumberAnimation { duration: Theme.hoverMs } }
        Accessible.role: Accessible.Button
        Accessible.name: "Copy code"

        readonly property color ink: copyHover.hovered ? Theme.text : Theme.textMuted

        // Two overlapping rounded squares.
        Item {
            anchors.centerIn: parent
            width: 12
            height: 12
            visible: !block.copied
            Rectangle { x: 3; y: 0; width: 9; height: 9; radius: 2; color: "transparent"; border.width: 1.2; border.color: copyButton.ink }
            Rectangle { x: 0; y: 3; width: 9; height: 9; radius: 2; color: Theme.surface; border.width: 1.2; border.color: copyButton.ink }
        }

        Text {
            anchors.centerIn: parent
            visible: block.copied
            text: "✓"
            font.pixelSize: Theme.fontMenu
            color: copyButton.ink
        }

        HoverHandler { id: copyHover }
        MouseArea {
            anchors.fill: parent
            onClicked: {
                if (Clipboard.setText(block.code)) {
                    block.copied = true
                    resetCopied.restart()
                }
            }
        }
    }

    Timer {
        id: resetCopied
        interval: 1500
        onTriggered: block.copied = false
    }
}
