import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Templates as T
import Orvan

// A titled panel over a dark backdrop. A click on the backdrop, the "×" or Escape closes it;
// the content goes in as children.
Popup {
    id: dialog

    property string title
    default property alias content: body.data
    // A dialog whose content grows (rows appearing as it learns more) keeps its top edge here, so
    // that it grows downwards instead of jumping; below zero it is centred.
    property real topEdge: -1

    parent: T.Overlay.overlay
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: !parent ? 0
       : topEdge < 0 ? Math.round((parent.height - height) / 2)
       : Math.max(16, Math.min(topEdge, parent.height - height - 16))
    width: ViewLooks.modalPanelWidth(parent ? parent.width : 0)
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape | Popup.CloseOnPressOutside

    T.Overlay.modal: Rectangle {
        objectName: "modalBackdrop"
        color: Qt.rgba(0, 0, 0, 0.6)
    }

    background: PanelFrame {
        objectName: "modalPanel"
        radius: 8
    }

    contentItem: Column { // qmllint disable deferred-property-id
        Item {
            width: parent.width
            implicitHeight: heading.implicitHeight + 32

            Text {
                id: heading
                anchors.left: parent.left
                anchors.leftMargin: Theme.space5
                anchors.verticalCenter: parent.verticalCenter
                anchors.right: closeButton.left
                text: dialog.title
                font.pixelSize: Theme.fontHeading
                font.weight: Font.DemiBold
                color: Theme.text
                elide: Text.ElideRight
            }

            Text {
                id: closeButton
                objectName: "modalClose"
                anchors.right: parent.right
                anchors.rightMargin: Theme.space5
                anchors.verticalCenter: parent.verticalCenter
                text: "×"
                font.pixelSize: Theme.fontTitle
                color: closeHover.hovered ? Theme.text : Theme.textMuted
                HoverHandler { id: closeHover }
                TapHandler { onTapped: dialog.close() }
            }

            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
        }

        Item {
            width: parent.width
            implicitHeight: body.childrenRect.height + 40
            Item {
                id: body
                x: 20
                y: 20
                width: parent.width - 40
                height: childrenRect.height
            }
        }
    }
}
