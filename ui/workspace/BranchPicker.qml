import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A branch chooser: a button showing the value that opens a searchable list under it, with an
// optional last row that offers a new branch of the typed name.
Item {
    id: picker

    property var options: []
    property string value
    property string placeholder
    property bool offerCreate: false
    readonly property alias listOpen: popup.opened
    signal picked(string value)

    implicitHeight: button.height
    readonly property var listing: BranchFilter.list(picker.options, search.text, picker.offerCreate)

    function choose(name) {
        picker.picked(name)
        popup.close()
    }

    Rectangle {
        id: button
        objectName: picker.objectName + "Button"
        width: parent.width
        height: shown.implicitHeight + 18
        radius: 6
        color: Theme.surface
        border.width: 1
        border.color: popup.opened ? Theme.accent : Theme.border

        Text {
            id: shown
            objectName: picker.objectName + "Value"
            x: 12
            anchors.verticalCenter: parent.verticalCenter
            width: parent.width - 40
            text: picker.value !== "" ? picker.value : picker.placeholder
            elide: Text.ElideRight
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontBody
            color: picker.value !== "" ? Theme.text : Theme.textMuted
        }
        Text {
            anchors.right: parent.right
            anchors.rightMargin: Theme.space3
            anchors.verticalCenter: parent.verticalCenter
            text: "⌄"
            font.pixelSize: Theme.fontSmall
            color: Theme.textMuted
        }
        TapHandler {
            onTapped: popup.opened ? popup.close() : popup.open()
        }
    }

    Popup {
        id: popup
        objectName: picker.objectName + "List"
        y: button.height + 4
        width: picker.width
        padding: Theme.spacePx
        modal: true
        dim: false
        focus: true
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside
        onOpened: {
            search.text = ""
            search.forceActiveFocus()
        }

        background: PanelFrame {
            Rectangle {
                z: -1
                anchors.fill: parent
                anchors.topMargin: Theme.space1
                anchors.bottomMargin: -Theme.space1_5
                radius: 8
                color: Qt.rgba(0, 0, 0, 0.4)
            }
        }

        contentItem: Column { // qmllint disable deferred-property-id
            TextField {
                id: search
                objectName: picker.objectName + "Search"
                width: parent.width
                placeholderText: picker.placeholder
                placeholderTextColor: Theme.textMuted
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSmall
                color: Theme.text
                inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                background: Rectangle {
                    color: "transparent"
                    Rectangle {
                        anchors.bottom: parent.bottom
                        width: parent.width
                        height: 1
                        color: Theme.border
                    }
                }
                Keys.onEscapePressed: popup.close()
            }

            Flickable {
                width: parent.width
                height: Math.min(200, options.implicitHeight)
                contentHeight: options.implicitHeight
                clip: true
                boundsBehavior: Flickable.StopAtBounds
                ScrollBar.vertical: OrvanScrollBar {}

                Column {
                    id: options
                    width: parent.width

                    Repeater {
                        model: picker.listing.matches

                        delegate: Rectangle {
                            id: option
                            required property string modelData
                            readonly property BranchPicker owner: picker // qmllint disable unqualified
                            readonly property bool current: modelData === owner.value
                            objectName: owner.objectName + "Option:" + modelData
                            width: parent ? parent.width : 0
                            height: optionText.implicitHeight + 12
                            color: current ? Theme.withAlpha(Theme.accent, 0.15)
                                 : optionHover.hovered ? Theme.surfaceHover : "transparent"

                            Text {
                                id: optionText
                                x: 12
                                anchors.verticalCenter: parent.verticalCenter
                                width: parent.width - 24
                                elide: Text.ElideRight
                                text: option.modelData
                                font.family: Theme.fontFamily
                                font.pixelSize: Theme.fontSmall
                                color: option.current ? Theme.accent : Theme.text
                            }
                            HoverHandler { id: optionHover }
                            TapHandler {
                                onTapped: option.owner.choose(option.modelData)
                            }
                        }
                    }

                    Rectangle {
                        objectName: picker.objectName + "Create"
                        visible: picker.listing.createName !== ""
                        width: options.width
                        height: createText.implicitHeight + 12
                        color: createHover.hovered ? Theme.surfaceHover : "transparent"

                        Text {
                            id: createText
                            objectName: picker.objectName + "CreateText"
                            x: 12
                            anchors.verticalCenter: parent.verticalCenter
                            width: parent.width - 24
                            elide: Text.ElideRight
                            text: "Create new branch \"" + picker.listing.createName + "\""
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSmall
                            color: Theme.accent
                        }
                        HoverHandler { id: createHover }
                        TapHandler {
                            onTapped: picker.choose(picker.listing.createName)
                        }
                    }

                    Text {
                        objectName: picker.objectName + "NoMatches"
                        visible: picker.listing.noMatches
                        x: 12
                        height: implicitHeight + 12
                        verticalAlignment: Text.AlignVCenter
                        text: "No matching branches"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        color: Theme.textMuted
                    }
                }
            }
        }
    }
}
