
import QtQuick
import QtQuick.Layouts
import Orvan

// A run of calls of one read-only tool folded into one row; opened, a compact row per call.
// `group` comes from ToolViews::groupView. The calls' rows keep their open flags in `openFlags`
// (by call id), so they survive the group being handed fresh data.
Item {
    id: row

    property var group: ({})
    property bool compact: false
    property bool open: false
    property OpenFlags openFlags: OpenFlags {}
    signal toggled()

    readonly property int margin: compact ? Theme.space0_5 : Theme.space1

    implicitWidth: 480
    implicitHeight: frame.height + 2 * margin

    Rectangle {
        id: frame
        y: row.margin
        width: row.width
        height: content.implicitHeight + 2
        radius: 6
        border.width: 1
        border.color: Theme.border
        color: Theme.withAlpha(Theme.bg, 0.5)

        Column {
            id: content
            x: 1
            y: 1
            width: parent.width - 2

            Item {
                objectName: "toolGroupHeader"
                width: parent.width
                implicitHeight: headerRow.implicitHeight + 2 * (row.compact ? 4 : 6)

                Rectangle {
                    anchors.fill: parent
                    radius: 5
                    color: headerArea.containsMouse ? Theme.withAlpha(Theme.surface, 0.5)
                                                    : "transparent"
                    Behavior on color { ColorAnimation { duration: Theme.hoverMs } }
                }

                MouseArea {
                    id: headerArea
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor
                    onClicked: {
                        row.open = !row.open
                        row.toggled()
                    }
                }

                RowLayout {
                    id: headerRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: row.compact ? Theme.space2 : Theme.space3
                    anchors.rightMargin: row.compact ? Theme.space2 : Theme.space3
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.space2

                    Text {
                        objectName: "disclosureMark"
                        Layout.preferredWidth: 12
                        text: row.open ? "▾" : "▸"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                    }

                    Text {
                        objectName: "toolGroupName"
                        text: row.group?.toolName ?? ""
                        color: Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                    }

                    Text {
                        objectName: "toolGroupTitle"
                        Layout.fillWidth: true
                        text: row.group?.title ?? ""
                        color: Theme.textMuted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                    }

                    ToolStatusMark {
                        objectName: "toolStatusMark"
                        status: row.group?.status ?? "running"
                        label: row.group?.statusText ?? "Running"
                    }
                }
            }

            Column {
                objectName: "toolGroupBody"
                width: parent.width
                visible: row.open

                Rectangle { width: parent.width; height: 1; color: Theme.border }

                Repeater {
                    // Rows are made only once the group is open.
                    model: row.open ? (row.group?.calls ?? []) : []

                    delegate: ToolCallRow {
                        id: callRow
                        required property var modelData
                        readonly property ToolGroupRow groupRow: row // qmllint disable unqualified
                        x: 4
                        width: groupRow.width - 2 - 8
                        call: modelData
                        compact: true
                        open: groupRow.openFlags.revision >= 0 && groupRow.openFlags.isOpen(modelData.key)
                        onToggled: callRow.groupRow.openFlags.setOpen(callRow.modelData.key, open)
                    }
                }
            }
        }
    }
}
