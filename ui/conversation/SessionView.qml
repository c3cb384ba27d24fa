import QtQuick
import QtQuick.Layouts
import Orvan

// The column of the shown session: header, task strip, conversation, activity line, the pending
// permission prompt and the composer. An archived session is shown read-only.
Item {
    id: root

    property alias session: model
    objectName: "sessionView"

    SessionViewModel { id: model }

    // The agents, commands, skills and MCP servers of the shown session's folder; the tab chosen
    // lasts as long as this view.
    ExtensionsPanel {
        id: extensions
        objectName: "extensionsController"
        cwd: model.hasSession ? model.cwd : ""
        onInvokeRequested: (text) => {
            if (!composer.visible)
                return
            composer.replaceText(text)
            composer.takeFocus()
        }
    }
    ExtensionsPanelView { panel: extensions }

    // Gives the keyboard to the composer, unless something else holds it.
    function focusComposer() {
        composer.offerFocus()
    }
    // Gives the keyboard to where the user answers: the prompt's first option while a prompt
    // waits (as soon as it shows), else the composer.
    function focusAnswer(waiting) {
        if (!waiting) {
            composer.offerFocus()
            return
        }
        answerWish.restart()
        Qt.callLater(giveAnswerFocus) // qmllint disable type
    }
    function giveAnswerFocus() {
        if (answerWish.running && prompt.visible && prompt.focusFirstOption())
            answerWish.stop()
    }
    // How long a jump's wish for the prompt's keyboard lasts while the prompt is on its way.
    Timer {
        id: answerWish
        interval: 2000
    }

    // Escape and Shift+Tab act on the live session shown; an archived one takes no keys.
    SessionKeys {
        window: root.Window.window
        sessionId: model.archived ? "" : model.sessionId
    }

    ColumnLayout {
        anchors.fill: parent
        spacing: 0
        visible: model.hasSession

        // Header bar.
        Rectangle {
            objectName: "sessionHeader"
            Layout.fillWidth: true
            Layout.preferredHeight: WorkspaceRules.sessionHeaderHeight
            color: "transparent"

            RowLayout {
                id: header
                x: 16
                anchors.verticalCenter: parent.verticalCenter
                width: parent.width - 32
                spacing: Theme.space2

                ModelPicker {
                    objectName: "sessionModelPicker"
                    size: "sm"
                    value: model.model
                    onPicked: (modelId) => model.chooseModel(modelId)
                }

                ExtensionsButton { panel: extensions }

                ContextMeter {
                    visible: model.contextVisible
                    percent: model.contextPercent
                    label: model.contextLabel
                    tooltip: model.contextTooltip
                    fill: model.contextColor
                }

                Item { Layout.fillWidth: true }

                OrvanButton {
                    objectName: "stopButton"
                    visible: model.showStop
                    text: "Stop"
                    variant: "danger"
                    size: "sm"
                    onClicked: model.stop()
                }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        TaskStrip {
            Layout.fillWidth: true
            // Shows itself only while there are tasks, for an archived session too.
            sessionId: model.sessionId
        }

        ConversationView {
            Layout.fillWidth: true
            Layout.fillHeight: true
            session: model
        }

        Loader {
            Layout.fillWidth: true
            active: model.showActivity
            visible: active
            sourceComponent: ActivityLine { retryText: model.retryText } // qmllint disable unqualified
        }

        // A command the user gave here failed: one line saying why, until one works.
        Text {
            objectName: "sessionActionError"
            Layout.fillWidth: true
            Layout.leftMargin: Theme.space4
            Layout.rightMargin: Theme.space4
            Layout.topMargin: Theme.space1
            Layout.bottomMargin: Theme.space1
            visible: model.actionError !== ""
            text: model.actionError
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.error
            font.pixelSize: Theme.fontSmall
        }

        PermissionPrompt {
            id: prompt
            objectName: "promptSlot"
            onVisibleChanged: if (visible) Qt.callLater(root.giveAnswerFocus) // qmllint disable type
            Layout.fillWidth: true
            visible: model.showPrompt
            sessionId: model.showPrompt ? model.sessionId : ""
            maximumHeight: root.height * 0.6
        }

        // A session run in the terminal: read here, and carried on here by choice.
        Rectangle {
            objectName: "terminalBar"
            Layout.fillWidth: true
            Layout.preferredHeight: 52
            visible: model.terminal
            color: Theme.surface

            Rectangle {
                width: parent.width
                height: 1
                color: Theme.border
            }
            Text {
                anchors.left: parent.left
                anchors.leftMargin: Theme.space4
                anchors.right: continueButton.left
                anchors.rightMargin: Theme.space3
                anchors.verticalCenter: parent.verticalCenter
                text: model.terminalRead ? "This session ran in the terminal."
                                         : "Reading this session from the terminal…"
                elide: Text.ElideRight
                font.pixelSize: Theme.fontSmall
                color: Theme.textMuted
            }
            OrvanButton {
                id: continueButton
                objectName: "continueInOrvan"
                anchors.right: parent.right
                anchors.rightMargin: Theme.space4
                anchors.verticalCenter: parent.verticalCenter
                text: "Continue in Orvan"
                size: "sm"
                enabled: model.terminalRead
                onClicked: model.continueInOrvan()
            }
        }

        Composer {
            id: composer
            objectName: "composerSlot"
            Layout.fillWidth: true
            visible: model.showComposer
            sessionId: model.archived ? "" : model.sessionId
        }
    }
}
