import QtQuick
import Orvan

// The first permission request of the session's queue, with a count of the others above it.
// Shown while the queue is not empty; it never takes the keyboard focus.
Item {
    id: prompt

    property string sessionId
    // The most height the prompt may take; a question prompt scrolls inside it.
    property real maximumHeight: 100000
    readonly property alias controller: requests

    visible: requests.shown
    implicitHeight: visible ? column.height : 0

    // Gives the keyboard to the prompt's first option, when asked (a jump to this session), so
    // that Space answers; false when it has none. The options keep refusing the focus a click
    // would give them.
    function focusFirstOption() {
        const first = firstControl(body.item)
        if (!first)
            return false
        // As the Tab key would: the option shows its focus ring.
        first.forceActiveFocus(Qt.TabFocusReason)
        return true
    }
    function firstControl(item) {
        if (!item || !item.visible)
            return null
        if (item.focusPolicy !== undefined && item.enabled && item !== body.item)
            return item
        for (let i = 0; i < item.children.length; ++i) {
            const found = firstControl(item.children[i])
            if (found)
                return found
        }
        return null
    }

    PermissionPromptController {
        id: requests
        sessionId: prompt.sessionId
    }

    Column {
        id: column
        width: parent.width

        Rectangle {
            id: banner
            objectName: "pendingBanner"
            visible: requests.bannerText.length > 0
            width: parent.width
            height: visible ? bannerText.implicitHeight + 8 : 0
            color: Theme.withAlpha(Theme.warning, 0.1)

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.withAlpha(Theme.warning, 0.2)
            }
            Text {
                id: bannerText
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                text: requests.bannerText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.warning
            }
        }

        // The answer could not be given: why, above the prompt that may answer again.
        Text {
            objectName: "promptError"
            visible: requests.errorText !== ""
            x: 16
            width: parent.width - 32
            topPadding: Theme.space1
            bottomPadding: Theme.space1
            text: requests.errorText
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
        }

        Loader {
            id: body
            width: parent.width
            sourceComponent: {
                switch (requests.kind) {
                case "edit": return editPrompt
                case "write": return writePrompt
                case "plan": return planPrompt
                case "question": return questionPrompt
                case "generic": return genericPrompt
                }
                return null
            }
        }
    }

    Component {
        id: editPrompt
        EditPrompt { controller: requests } // qmllint disable unqualified
    }
    Component {
        id: writePrompt
        WritePrompt { controller: requests } // qmllint disable unqualified
    }
    Component {
        id: genericPrompt
        GenericPrompt { controller: requests } // qmllint disable unqualified
    }
    Component {
        id: planPrompt
        PlanPrompt { controller: requests } // qmllint disable unqualified
    }
    Component {
        id: questionPrompt
        QuestionPrompt {
            controller: requests // qmllint disable unqualified
            maximumHeight: prompt.maximumHeight - banner.height // qmllint disable unqualified
        }
    }
}
