import QtQuick
import QtQuick.Controls.Basic
import Orvan

// "Actions" on a shown entry: Invoke (when the entry has an invocation), show its file in the
// file manager, and open it in the default editor (when one is known). Choosing an entry closes
// the list; so does a press anywhere else.
Item {
    id: menu

    required property ExtensionsPanel panel
    property bool invocable: true

    objectName: "actionsMenu"
    implicitWidth: button.implicitWidth
    implicitHeight: button.implicitHeight

    Rectangle {
        id: button
        objectName: "actionsButton"
        implicitWidth: label.implicitWidth + 20
        implicitHeight: label.implicitHeight + 8
        radius: 4
        color: hover.hovered ? Theme.surfaceHover : Theme.withAlpha(Theme.surfaceHover, 0.5)
        Text {
            id: label
            anchors.centerIn: parent
            text: "Actions ⌄"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSmall
            color: hover.hovered ? Theme.text : Theme.textMuted
        }
        HoverHandler { id: hover }
        TapHandler { onTapped: list.visible ? list.close() : list.open() }
    }

    Popup {
        id: list
        objectName: "actionsList"
        y: button.height + 4
        x: button.width - width
        width: 192
        // Escape closes this list first, the panel under it only with a second press.
        focus: true
        padding: 0
        topPadding: Theme.space1
        bottomPadding: Theme.space1
        closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutsideParent

        background: PanelFrame { radius: 6 }

        contentItem: Column { // qmllint disable deferred-property-id
            component Entry: Rectangle {
                id: entry
                property string label
                signal chosen()
                objectName: "actionsEntry:" + label
                width: 192
                height: entryText.implicitHeight + 12
                color: entryHover.hovered ? Theme.surfaceHover : "transparent"
                Text {
                    id: entryText
                    x: Theme.space3
                    anchors.verticalCenter: parent.verticalCenter
                    text: entry.label
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSmall
                    color: Theme.text
                }
                HoverHandler { id: entryHover }
                TapHandler { onTapped: entry.chosen() }
            }

            Entry {
                visible: menu.invocable
                label: "Invoke"
                onChosen: {
                    list.close()
                    menu.panel.invoke()
                }
            }
            Entry {
                label: menu.panel.revealLabel
                onChosen: {
                    list.close()
                    menu.panel.reveal()
                }
            }
            Entry {
                visible: menu.panel.openInLabel !== ""
                label: menu.panel.openInLabel
                onChosen: {
                    list.close()
                    menu.panel.openInEditor()
                }
            }
        }
    }
}
