import QtQuick
import QtQuick.Controls.Basic
import Orvan

// Claude asks one or more questions. With several, a tab per question and Previous/Next.
Rectangle {
    id: prompt

    required property PermissionPromptController controller
    property real maximumHeight: 100000

    readonly property var questions: controller.questions
    readonly property int count: questions.length
    readonly property bool several: count > 1
    readonly property int current: controller.currentQuestion

    objectName: "questionPrompt"
    implicitHeight: Math.min(content.height, maximumHeight)
    color: Theme.withAlpha(Theme.accent, 0.05)
    clip: true

    Rectangle {
        z: 1
        width: parent.width
        height: 1
        color: Theme.withAlpha(Theme.accent, 0.3)
    }

    Flickable {
        anchors.fill: parent
        contentHeight: content.height
        interactive: contentHeight > height
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: OrvanScrollBar {}

        Column {
            id: content
            width: parent.width
            topPadding: Theme.space3
            bottomPadding: Theme.space3

            // Title: "Claude has a question" / "Claude has {n} questions".
            Item {
                x: 16
                width: parent.width - 32
                height: titleRow.height + (prompt.several ? 4 : 8)
                PromptTitle {
                    id: titleRow
                    width: parent.width
                    text: prompt.controller.questionTitle
                    tint: Theme.accent
                }
            }

            // The tabs.
            Item {
                visible: prompt.several
                width: parent.width
                height: visible ? tabRow.height : 0

                Rectangle {
                    anchors.bottom: parent.bottom
                    x: 16
                    width: parent.width - 32
                    height: 1
                    color: Theme.withAlpha(Theme.accent, 0.2)
                }
                Row {
                    id: tabRow
                    x: 16
                    Repeater {
                        model: prompt.several ? prompt.questions : []

                        Item {
                            id: tab

                            required property var modelData
                            required property int index
                            readonly property PermissionPromptController controller: prompt.controller // qmllint disable unqualified
                            readonly property bool isCurrent: index === controller.currentQuestion
                            readonly property bool answered: !!controller.answeredQuestions[index]

                            objectName: "questionTab_" + index
                            width: tabText.implicitWidth + 24
                            height: tabText.implicitHeight + 16 + 2

                            Text {
                                id: tabText
                                x: 12
                                y: 8
                                text: tab.modelData.tabLabel
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                font.weight: Font.Medium
                                color: tab.isCurrent ? Theme.accent
                                     : tab.answered ? Theme.withAlpha(Theme.accent, tabHover.hovered ? 0.8 : 0.6)
                                     : tabHover.hovered ? Theme.text : Theme.textMuted
                            }
                            Rectangle {
                                anchors.bottom: parent.bottom
                                width: parent.width
                                height: 2
                                color: tab.isCurrent ? Theme.accent : "transparent"
                            }
                            HoverHandler { id: tabHover }
                            MouseArea {
                                anchors.fill: parent
                                onClicked: tab.controller.currentQuestion = tab.index
                            }
                        }
                    }
                }
            }

            // The current question (the only one when there is one).
            Item {
                width: parent.width
                height: block.visible ? block.height + (prompt.several ? 24 : 0) : 0
                QuestionBlock {
                    id: block
                    visible: prompt.count > 0
                    x: 16
                    y: prompt.several ? 12 : 0
                    width: parent.width - 32
                    controller: prompt.controller
                    questionIndex: prompt.current
                    question: prompt.count > 0 ? prompt.questions[prompt.current] : ({})
                }
            }

            // Footer.
            Item {
                x: 16
                width: parent.width - 32
                height: footer.height + 8
                Item {
                    id: footer
                    y: 8
                    width: parent.width
                    height: right.height

                    OrvanButton {
                        objectName: "cancelButton"
                        visible: prompt.several
                        text: "Cancel"
                        variant: "ghost"
                        size: "sm"
                        focusPolicy: Qt.NoFocus
                        onClicked: prompt.controller.skipQuestions()
                    }
                    Row {
                        id: right
                        anchors.right: parent.right
                        spacing: Theme.space2
                        OrvanButton {
                            objectName: "skipButton"
                            visible: !prompt.several
                            text: "Skip"
                            variant: "ghost"
                            size: "sm"
                            focusPolicy: Qt.NoFocus
                            onClicked: prompt.controller.skipQuestions()
                        }
                        OrvanButton {
                            objectName: "previousButton"
                            visible: prompt.several && prompt.current > 0
                            text: "Previous"
                            variant: "ghost"
                            size: "sm"
                            focusPolicy: Qt.NoFocus
                            onClicked: prompt.controller.previousQuestion()
                        }
                        OrvanButton {
                            objectName: "nextButton"
                            visible: prompt.several && prompt.current < prompt.count - 1
                            enabled: prompt.controller.currentAnswered
                            text: "Next"
                            variant: "primary"
                            size: "sm"
                            focusPolicy: Qt.NoFocus
                            onClicked: prompt.controller.nextQuestion()
                        }
                        OrvanButton {
                            objectName: "submitButton"
                            visible: !prompt.several || prompt.current === prompt.count - 1
                            enabled: prompt.controller.allAnswered
                            text: "Submit"
                            variant: "primary"
                            size: "sm"
                            focusPolicy: Qt.NoFocus
                            onClicked: prompt.controller.submitAnswers()
                        }
                    }
                }
            }
        }
    }
}
