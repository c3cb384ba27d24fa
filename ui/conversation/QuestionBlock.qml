import QtQuick
import QtQuick.Controls.Basic
import Orvan

// One question: its text, its options and an Other row with a text input.
Column {
    id: block

    required property PermissionPromptController controller
    required property int questionIndex
    required property var question // {question, multiSelect, options}

    readonly property bool multi: !!question.multiSelect
    // Read by the bindings below so they follow every change of the selections.
    readonly property int revision: controller.selectionRevision

    spacing: Theme.space0_5

    Text {
        objectName: "questionText"
        width: parent.width
        bottomPadding: Theme.space1
        text: block.question.question || ""
        wrapMode: Text.Wrap
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontBody
        color: Theme.text
    }

    Repeater {
        model: block.question.options || []

        OptionRow {
            required property var modelData
            required property int index

            objectName: "option_" + block.questionIndex + "_" + index
            width: block.width
            multi: block.multi
            selected: block.revision >= 0
                      && block.controller.isSelected(block.questionIndex, modelData.label)
            label: modelData.label
            description: modelData.description
            onClicked: block.controller.clickOption(block.questionIndex, modelData.label)
        }
    }

    OptionRow {
        id: other
        objectName: "otherRow_" + block.questionIndex
        width: block.width
        multi: block.multi
        selected: block.revision >= 0 && block.controller.isOtherSelected(block.questionIndex)
        label: "Other"
        onClicked: block.controller.clickOther(block.questionIndex)

        TextField {
            id: otherInput
            objectName: "otherInput_" + block.questionIndex
            width: parent.width
            text: block.revision >= 0 ? block.controller.otherText(block.questionIndex) : ""
            onTextEdited: block.controller.setOtherText(block.questionIndex, text)
            placeholderText: "Type your answer..."
            placeholderTextColor: Theme.textMuted
            color: Theme.text
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            leftPadding: Theme.space2
            rightPadding: Theme.space2
            topPadding: Theme.space0_5
            bottomPadding: Theme.space0_5
            selectByMouse: true
            background: Rectangle {
                radius: 4
                color: Theme.surface
                border.width: 1
                border.color: otherInput.activeFocus ? Theme.accent : Theme.border
            }
        }
    }
}
