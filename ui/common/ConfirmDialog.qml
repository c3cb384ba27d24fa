import QtQuick
import Orvan

// A yes/no question in the app's own look, for platforms whose native message boxes do not
// follow it. `ask(title, text, callback)` opens it; the callback gets true for the accepting
// button and false for "Cancel", the "×", a click beside it or Escape.
ModalDialog {
    id: confirm

    objectName: "confirmDialog"
    property string text
    property string acceptText: "Continue"
    property var answer: null

    function ask(title, text, callback) {
        confirm.title = title
        confirm.text = text
        confirm.answer = callback
        open()
    }

    function finish(yes) {
        const callback = confirm.answer
        confirm.answer = null
        close()
        if (callback)
            callback(yes)
    }

    onClosed: if (answer) finish(false)

    Column {
        width: parent.width
        spacing: Theme.space5

        Text {
            objectName: "confirmText"
            width: parent.width
            text: confirm.text
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.text
            font.pixelSize: Theme.fontBody
        }

        Row {
            anchors.right: parent.right
            spacing: Theme.space2

            OrvanButton {
                objectName: "confirmCancel"
                variant: "secondary"
                size: "sm"
                text: "Cancel"
                onClicked: confirm.finish(false)
            }
            OrvanButton {
                objectName: "confirmAccept"
                variant: "danger"
                size: "sm"
                text: confirm.acceptText
                onClicked: confirm.finish(true)
            }
        }
    }
}
