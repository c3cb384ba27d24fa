import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The application menu drawn as the window's menu bar, built from the host's menu.
MenuBar {
    id: bar

    required property var menu

    objectName: "appMenuBar"
    font.pixelSize: Theme.fontMenu

    background: Rectangle {
        implicitHeight: 28
        color: Theme.surface
        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: Theme.border
        }
    }

    delegate: MenuBarItem {
        id: barItem
        padding: Theme.space1_5
        leftPadding: Theme.space2_5
        rightPadding: Theme.space2_5
        contentItem: Text {
            text: barItem.text
            font: barItem.font
            color: Theme.text
            verticalAlignment: Text.AlignVCenter
        }
        background: Rectangle {
            color: barItem.highlighted ? Theme.surfaceHover : "transparent"
            radius: 4
        }
    }

    component Entry: MenuItem {
        id: entry
        property var appMenu // the host's menu, which runs the entry
        property string key
        property string shortcutText
        objectName: "menuEntry:" + key
        implicitWidth: Math.max(220, label.implicitWidth + keys.implicitWidth + 48)
        onTriggered: entry.appMenu.activate(entry.key)
        contentItem: Item { // qmllint disable deferred-property-id
            implicitHeight: label.implicitHeight
            Text {
                id: label
                anchors.left: parent.left
                anchors.verticalCenter: parent.verticalCenter
                text: entry.text
                font: entry.font
                color: entry.enabled ? Theme.text : Theme.textMuted
            }
            Text {
                id: keys
                anchors.right: parent.right
                anchors.verticalCenter: parent.verticalCenter
                text: entry.shortcutText
                font: entry.font
                color: Theme.textMuted
            }
        }
        background: Rectangle {
            implicitHeight: 26
            color: entry.highlighted ? Theme.surfaceHover : "transparent"
            radius: 4
        }
    }

    component Group: Menu {
        padding: Theme.space1
        font.pixelSize: Theme.fontMenu
        background: Rectangle {
            implicitWidth: 220
            color: Theme.surface
            border.color: Theme.surfaceHover
            border.width: 1
            radius: 6
        }
    }

    component Line: MenuSeparator {
        topPadding: Theme.space0_75
        bottomPadding: Theme.space0_75
        contentItem: Rectangle {
            implicitHeight: 1
            color: Theme.surfaceHover
        }
    }

    Component { id: groupComponent; Group {} }
    Component { id: entryComponent; Entry {} }
    Component { id: lineComponent; Line {} }

    Component.onCompleted: {
        for (const m of bar.menu.menus()) {
            const group = groupComponent.createObject(bar, { title: m.title })
            for (const e of m.entries) {
                if (e.kind === "separator")
                    group.addItem(lineComponent.createObject(bar))
                else
                    group.addItem(entryComponent.createObject(bar, {
                        appMenu: bar.menu, text: e.title, key: e.key, shortcutText: e.shortcut,
                        enabled: e.enabled
                    }))
            }
            bar.addMenu(group)
        }
    }
}
