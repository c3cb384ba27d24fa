import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The message box under the conversation, with the permission-mode bar below it. Shown for a
// live session that can take input and has no permission request waiting.
Item {
    id: composer

    property string sessionId
    readonly property alias controller: controls

    // Puts `text` into the input (an agent, command or skill invoked elsewhere).
    function replaceText(text) {
        input.text = text
        input.cursorPosition = input.length
    }
    function takeFocus() {
        input.forceActiveFocus()
    }

    visible: controls.shown
    implicitHeight: visible ? band.implicitHeight + modeBar.implicitHeight + 8 : 0

    ComposerController {
        id: controls
        sessionId: composer.sessionId
        // A new, empty session's composer takes the keyboard (once it follows that session).
        onSessionIdChanged: if (autofocus) composer.offerFocus()
    }

    // Takes the keyboard unless a menu, a dialog or another field has it.
    function offerFocus() {
        if (visible && controls.mayTakeFocus(composer.Window.window))
            input.forceActiveFocus()
    }

    // The text belongs to the composer alone: it starts empty whenever the composer appears.
    // Coming back (a prompt answered) it takes the keyboard again; a new, empty session's does
    // too.
    onVisibleChanged: {
        if (!visible)
            input.text = ""
        else // once the prompt it replaces has let go of the keyboard
            Qt.callLater(offerFocus) // qmllint disable type
    }
    onSessionIdChanged: input.text = ""
    Component.onCompleted: {
        if (controls.autofocus)
            offerFocus()
    }

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.border
    }

    Item {
        id: band
        width: parent.width
        implicitHeight: 12 + field.height + 6

        Rectangle {
            id: field
            x: 16
            y: 12
            width: parent.width - 32
            height: scroller.height
            radius: 6
            color: Theme.surface
            border.width: 1
            border.color: input.activeFocus ? Theme.accent : Theme.border

            // The focus ring.
            Rectangle {
                anchors.fill: parent
                anchors.margins: -Theme.space0_5
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Theme.withAlpha(Theme.accent, 0.5)
                visible: input.activeFocus
            }

            ScrollView {
                id: scroller
                width: parent.width
                // Two lines, whatever is typed.
                height: Math.ceil(fontInfo.height * 2) + input.topPadding + input.bottomPadding

                TextArea {
                    id: input
                    objectName: "composerInput"
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontBody
                    color: Theme.text
                    leftPadding: Theme.space3
                    rightPadding: Theme.space3
                    topPadding: Theme.space2
                    bottomPadding: Theme.space2
                    wrapMode: TextEdit.Wrap
                    selectByMouse: true
                    placeholderText: controls.shownPlaceholder
                    onTextChanged: controls.inputText = text
                    placeholderTextColor: Theme.textMuted
                    background: null

                    Keys.onPressed: function (event) {
                        if (event.key === Qt.Key_Return || event.key === Qt.Key_Enter) {
                            event.accepted = true
                            if (event.modifiers & Qt.ShiftModifier) {
                                input.remove(input.selectionStart, input.selectionEnd)
                                input.insert(input.cursorPosition, "\n")
                            } else if (controls.submit(input.text)) {
                                input.text = ""
                            }
                        } else if (event.key === Qt.Key_Tab || event.key === Qt.Key_Backtab) {
                            const fill = controls.tabFill(input.text)
                            if (fill.length > 0) {
                                event.accepted = true
                                input.text = fill
                                input.cursorPosition = input.length
                            } else if (event.key === Qt.Key_Tab) {
                                // Tab moves on, as it does elsewhere; it never types a tab.
                                event.accepted = true
                                const next = input.nextItemInFocusChain(true)
                                if (next)
                                    next.forceActiveFocus(Qt.TabFocusReason)
                            } else {
                                // Shift+Tab changes the mode; the focus stays here.
                                event.accepted = true
                            }
                        }
                    }
                }
            }

            FontMetrics {
                id: fontInfo
                font: input.font
            }
        }
    }

    PermissionModeBar {
        id: modeBar
        y: band.y + band.height + 1
        width: parent.width
        controller: controls
    }
}
