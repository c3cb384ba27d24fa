import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Orvan

// The strip above the workspace that offers a newer release: install it (with the download's
// percentage while it runs), or open its page where the package manager updates the app, or
// dismiss it for this run.
Rectangle {
    id: banner

    required property UpdateBanner updates

    objectName: "updateBanner"
    visible: updates.offered
    implicitHeight: visible ? row.implicitHeight + 2 * Theme.space1_5 : 0
    color: Theme.withAlpha(Theme.accent, 0.1)

    Rectangle {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        height: 1
        color: Theme.withAlpha(Theme.accent, 0.2)
    }

    RowLayout {
        id: row
        anchors.fill: parent
        anchors.leftMargin: Theme.space3
        anchors.rightMargin: Theme.space3
        anchors.topMargin: Theme.space1_5
        anchors.bottomMargin: Theme.space1_5
        spacing: Theme.space3

        RowLayout {
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            spacing: Theme.space2
            Text {
                text: "Update available"
                color: Theme.accent
                font.pixelSize: Theme.fontSmall
                font.weight: Font.Medium
            }
            Text {
                objectName: "updateVersion"
                Layout.fillWidth: banner.updates.error === ""
                Layout.minimumWidth: 0
                text: "v" + banner.updates.version
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.textMuted
                font.pixelSize: Theme.fontSmall
            }
            Text {
                objectName: "updatePercent"
                visible: text !== ""
                text: banner.updates.percentText
                color: Theme.textMuted
                font.pixelSize: Theme.fontSmall
            }
            Text {
                objectName: "updateError"
                visible: text !== ""
                Layout.fillWidth: true
                Layout.minimumWidth: 0
                text: banner.updates.error
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: Theme.error
                font.pixelSize: Theme.fontSmall
            }
        }

        RowLayout {
            spacing: Theme.space1_5
            // As high with "Installing..." as with the buttons: the strip does not jump.
            Layout.preferredHeight: Math.max(install.implicitHeight, page.implicitHeight)
            Text {
                objectName: "updateInstalling"
                visible: banner.updates.installing
                text: "Installing..."
                color: Theme.textMuted
                font.pixelSize: Theme.fontSmall
            }
            AbstractButton {
                id: install
                objectName: "updateInstall"
                visible: !banner.updates.installing && banner.updates.installable
                leftPadding: Theme.space2
                rightPadding: Theme.space2
                topPadding: Theme.space0_5
                bottomPadding: Theme.space0_5
                text: "Install & Restart"
                contentItem: Text {
                    text: install.text
                    color: "white"
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                }
                background: Rectangle {
                    radius: 4
                    color: install.hovered ? Theme.withAlpha(Theme.accent, 0.9) : Theme.accent
                }
                onClicked: banner.updates.install()
            }
            // The package manager updates this install: the release's page, quietly.
            AbstractButton {
                id: page
                objectName: "updatePage"
                visible: !banner.updates.installable
                leftPadding: Theme.space2
                rightPadding: Theme.space2
                topPadding: Theme.space0_5
                bottomPadding: Theme.space0_5
                hoverEnabled: true
                text: "Download Page"
                contentItem: Text {
                    text: page.text
                    color: Theme.accent
                    font.pixelSize: Theme.fontSmall
                    font.weight: Font.Medium
                    font.underline: page.hovered || page.activeFocus
                }
                background: Rectangle {
                    radius: 4
                    color: page.hovered ? Theme.withAlpha(Theme.accent, 0.1) : "transparent"
                }
                onClicked: banner.updates.openPage()
                Keys.onReturnPressed: banner.updates.openPage()
                Keys.onEnterPressed: banner.updates.openPage()
            }
            AbstractButton {
                id: dismiss
                objectName: "updateDismiss"
                visible: !banner.updates.installing
                padding: Theme.space0_5
                hoverEnabled: true
                readonly property color ink: hovered ? Theme.text : Theme.textMuted
                contentItem: Item {
                    implicitWidth: 14
                    implicitHeight: 14
                    Repeater {
                        model: [45, -45]
                        Rectangle {
                            required property int modelData
                            readonly property color ink: dismiss.ink // qmllint disable unqualified
                            anchors.centerIn: parent
                            width: 11
                            height: 1.5
                            radius: 0.75
                            rotation: modelData
                            color: ink
                        }
                    }
                }
                background: Rectangle {
                    radius: 4
                    color: dismiss.hovered ? Theme.surfaceHover : "transparent"
                }
                OrvanToolTip {
                    visible: dismiss.hovered
                    text: "Dismiss"
                }
                onClicked: banner.updates.dismiss()
            }
        }
    }
}
