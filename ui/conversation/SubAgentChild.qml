import QtQuick
import Orvan

// One compact piece of a sub-agent's conversation: a system line, its text, a row or a nested
// card. Cards load by address, as a card cannot hold its own type directly.
Item {
    id: child

    property var item: ({})
    property var openKeys: ({})

    readonly property bool isCard: item.kind === "card"

    implicitHeight: isCard ? (cardLoader.item ? cardLoader.item.implicitHeight : 0)
                           : (loader.item ? loader.item.implicitHeight : 0)

    Loader {
        id: loader
        width: child.width
        active: !child.isCard
        sourceComponent: {
            switch (child.item?.kind) {
            case "system": return systemLine
            case "text": return textPart
            case "group": return groupRow
            case "call": return callRow
            default: return null
            }
        }
    }

    Loader {
        id: cardLoader
        width: child.width
        active: child.isCard
        source: "SubAgentCard.qml"
        onLoaded: {
            // A nested card opens as it was left, should it be made again.
            item.open = child.openKeys[child.item?.card?.key] === true
        }
    }

    Binding {
        target: cardLoader.item
        when: cardLoader.status === Loader.Ready
        property: "card"
        value: child.item?.card
    }
    Binding {
        target: cardLoader.item
        when: cardLoader.status === Loader.Ready
        property: "openKeys"
        value: child.openKeys
    }
    Binding {
        target: cardLoader.item
        when: cardLoader.status === Loader.Ready
        property: "width"
        value: child.width
    }
    Connections {
        target: cardLoader.item
        ignoreUnknownSignals: true
        function onToggled() { child.openKeys[child.item?.card?.key] = cardLoader.item.open }
    }

    Component {
        id: systemLine
        Text {
            objectName: "subAgentSystemLine"
            topPadding: 2
            bottomPadding: 2
            text: child.item?.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: 11
            font.italic: true
        }
    }

    Component {
        id: textPart
        Column {
            objectName: "subAgentText"
            MarkdownView {
                width: parent.width
                text: child.item?.text ?? ""
                small: true
                fontPixels: 11
                textColor: Theme.textMuted
            }
            Rectangle {
                objectName: "streamingCursor"
                visible: child.item?.cursor === true
                width: 4
                height: 12
                radius: 2
                color: Theme.withAlpha(Theme.accent, 0.7)
                SequentialAnimation on opacity {
                    running: child.item?.cursor === true
                    loops: Animation.Infinite
                    NumberAnimation { to: 0.5; duration: Theme.pulseMs / 2 }
                    NumberAnimation { to: 1; duration: Theme.pulseMs / 2 }
                }
            }
        }
    }

    Component {
        id: groupRow
        ToolGroupRow {
            group: child.item?.group
            compact: true
            openKeys: child.openKeys
            open: child.openKeys[child.item?.group?.key] === true
            onToggled: child.openKeys[child.item?.group?.key] = open
        }
    }

    Component {
        id: callRow
        ToolCallRow {
            call: child.item?.call
            compact: true
            open: child.openKeys[child.item?.call?.key] === true
            onToggled: child.openKeys[child.item?.call?.key] = open
        }
    }
}
