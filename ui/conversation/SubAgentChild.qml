import QtQuick
import Orvan

// One compact piece of a sub-agent's conversation: a system line, its text, a row or a nested
// card. Cards load by address, as a card cannot hold its own type directly.
Item {
    id: child

    property var item: ({})
    property OpenFlags openFlags: OpenFlags {}

    readonly property bool isCard: item.kind === "card"

    implicitHeight: isCard ? (cardLoader.item ? (cardLoader.item as Item).implicitHeight : 0)
                           : (loader.item ? (loader.item as Item).implicitHeight : 0)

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
            item.open = child.openFlags.isOpen(child.item?.card?.key ?? "")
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
        property: "openFlags"
        value: child.openFlags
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
        function onToggled() { child.openFlags.setOpen(child.item?.card?.key ?? "", cardLoader.item.open) }
    }

    Component {
        id: systemLine
        Text {
            id: systemText
            readonly property SubAgentChild piece: child // qmllint disable unqualified
            objectName: "subAgentSystemLine"
            topPadding: Theme.space0_5
            bottomPadding: Theme.space0_5
            text: systemText.piece.item?.text ?? ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.textMuted
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontTiny
            font.italic: true
        }
    }

    Component {
        id: textPart
        Column {
            id: textColumn
            readonly property SubAgentChild piece: child // qmllint disable unqualified
            objectName: "subAgentText"
            MarkdownView {
                width: parent.width
                text: textColumn.piece.item?.text ?? ""
                small: true
                fontPixels: Theme.fontTiny
                textColor: Theme.textMuted
            }
            StreamingCursor {
                objectName: "streamingCursor"
                small: true
                visible: textColumn.piece.item?.cursor === true
            }
        }
    }

    Component {
        id: groupRow
        ToolGroupRow {
            id: groupView
            readonly property SubAgentChild piece: child // qmllint disable unqualified
            group: piece.item?.group
            compact: true
            openFlags: piece.openFlags
            open: piece.openFlags.revision >= 0 && piece.openFlags.isOpen(piece.item?.group?.key ?? "")
            onToggled: groupView.piece.openFlags.setOpen(groupView.piece.item?.group?.key ?? "", open)
        }
    }

    Component {
        id: callRow
        ToolCallRow {
            id: callView
            readonly property SubAgentChild piece: child // qmllint disable unqualified
            call: piece.item?.call
            compact: true
            open: piece.openFlags.revision >= 0 && piece.openFlags.isOpen(piece.item?.call?.key ?? "")
            onToggled: callView.piece.openFlags.setOpen(callView.piece.item?.call?.key ?? "", open)
        }
    }
}
