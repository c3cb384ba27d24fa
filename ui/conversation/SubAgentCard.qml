import QtQuick
import QtQuick.Layouts
import Orvan

// A sub-agent task with its own conversation inside. `card` comes from ToolViews::cardView.
// Shut, it previews the outcome (or, while running, the latest call); open, it draws the
// sub-agent's messages compact. Rows and cards inside keep their open flags in `openFlags`, which
// outlives this card.
Item {
    id: view

    property var card: ({})
    property bool open: false
    property OpenFlags openFlags: OpenFlags {}
    signal toggled()

    readonly property bool running: card?.status === "running"

    implicitWidth: 480
    implicitHeight: frame.height + 12

    Rectangle {
        id: frame
        y: 6
        width: view.width
        height: content.implicitHeight + 2
        radius: 8
        border.width: 1
        border.color: view.card?.borderColor ?? Theme.border
        color: Theme.withAlpha(Theme.surface, 0.3)

        // The running bar down the left edge, cut to the frame's rounded corners.
        Canvas {
            id: runningBar
            objectName: "runningBar"
            anchors.fill: parent
            visible: view.running
            onPaint: {
                const ctx = getContext("2d")
                ctx.reset()
                ctx.beginPath()
                ctx.roundedRect(0, 0, width, height, frame.radius, frame.radius)
                ctx.clip()
                ctx.fillStyle = view.card?.textColor ?? Theme.accent
                ctx.fillRect(0, 0, 2, height)
            }
            onHeightChanged: requestPaint()
            Connections {
                target: view
                function onCardChanged() { runningBar.requestPaint() }
            }
            SequentialAnimation on opacity {
                running: runningBar.visible
                loops: Animation.Infinite
                NumberAnimation { to: 0.5; duration: Theme.pulseMs / 2; easing.type: Easing.InOutQuad }
                NumberAnimation { to: 1; duration: Theme.pulseMs / 2; easing.type: Easing.InOutQuad }
            }
        }

        Column {
            id: content
            x: 1
            y: 1
            width: parent.width - 2

            Item {
                objectName: "subAgentHeader"
                width: parent.width
                implicitHeight: headerRow.implicitHeight + 16

                Rectangle {
                    anchors.fill: parent
                    radius: 7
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
                        view.open = !view.open
                        view.toggled()
                    }
                }

                RowLayout {
                    id: headerRow
                    anchors.left: parent.left
                    anchors.right: parent.right
                    anchors.leftMargin: Theme.space3
                    anchors.rightMargin: Theme.space3
                    anchors.verticalCenter: parent.verticalCenter
                    spacing: Theme.space2

                    Text {
                        objectName: "disclosureMark"
                        Layout.preferredWidth: 12
                        text: view.open ? "▾" : "▸"
                        color: Theme.textMuted
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                    }

                    Rectangle {
                        objectName: "subAgentBadge"
                        visible: view.card?.badge === true
                        implicitWidth: badgeText.implicitWidth + 12
                        implicitHeight: badgeText.implicitHeight + 4
                        radius: 4
                        color: view.card?.badgeBackground ?? "transparent"
                        Text {
                            id: badgeText
                            objectName: "subAgentBadgeText"
                            anchors.centerIn: parent
                            text: view.card?.type ?? ""
                            color: view.card?.textColor ?? Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            font.weight: Font.Medium
                        }
                    }

                    Text {
                        objectName: "subAgentTitle"
                        visible: text.length > 0
                        text: view.card?.title ?? ""
                        color: view.card?.textColor ?? Theme.accent
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.DemiBold
                    }

                    Text {
                        objectName: "subAgentSubtitle"
                        Layout.fillWidth: true
                        text: view.card?.subtitle ?? ""
                        color: Theme.textMuted
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontSmall
                    }

                    Text {
                        objectName: "subAgentToolCount"
                        visible: text.length > 0
                        text: view.card?.toolCountText ?? ""
                        color: Theme.withAlpha(Theme.textMuted, 0.6)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                    }

                    Text {
                        objectName: "subAgentElapsed"
                        visible: text.length > 0
                        text: view.card?.elapsed ?? ""
                        color: Theme.withAlpha(Theme.textMuted, 0.5)
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontMicro
                    }

                    ToolStatusMark {
                        objectName: "toolStatusMark"
                        status: view.card?.status ?? "running"
                        label: view.card?.statusText ?? "Running"
                        ringColor: view.card?.borderColor ?? Theme.border
                        segmentColor: view.card?.textColor ?? Theme.accent
                    }
                }
            }

            // Shut: what came out, or what it is doing now.
            Item {
                objectName: "subAgentPreview"
                visible: !view.open && (view.card?.preview ?? "") !== ""
                width: parent.width
                implicitHeight: visible ? previewContent.height + 8 : 0

                Text {
                    id: previewText
                    objectName: "subAgentPreviewText"
                    x: 12
                    width: parent.width - 24
                    visible: view.card?.preview === "error" || view.card?.preview === "line"
                    text: view.card?.previewText ?? ""
                    textFormat: Text.PlainText
                    color: view.card?.preview === "error" ? Theme.error : Theme.textMuted
                    elide: Text.ElideRight
                    maximumLineCount: 1
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontTiny
                }

                Loader {
                    id: latestCall
                    x: 12
                    width: parent.width - 24
                    active: view.card?.preview === "call" && !view.open
                    // Sized by the loader, whose width is set.
                    sourceComponent: ToolCallRow {
                        id: latestCallRow
                        readonly property SubAgentCard owner: view // qmllint disable unqualified
                        objectName: "subAgentLatestCall"
                        call: owner.card?.latestCall
                        compact: true
                        open: owner.openFlags.revision >= 0
                              && owner.openFlags.isOpen(owner.card?.latestCall?.key ?? "")
                        onToggled: latestCallRow.owner.openFlags.setOpen(latestCallRow.owner.card?.latestCall?.key ?? "", open)
                    }
                }

                readonly property Item previewContent: latestCall.active ? latestCall : previewText
            }

            Column {
                objectName: "subAgentBody"
                width: parent.width
                visible: view.open

                Rectangle { width: parent.width; height: 1; color: Theme.withAlpha(Theme.accent, 0.1) }

                Column {
                    x: 12
                    width: parent.width - 24
                    topPadding: Theme.space2
                    bottomPadding: Theme.space2
                    spacing: Theme.space0_5

                    // What it was asked to do.
                    Column {
                        objectName: "subAgentPrompt"
                        visible: (view.card?.prompt ?? "") !== ""
                        width: parent.width
                        bottomPadding: Theme.space1
                        Text {
                            text: "Task"
                            color: view.card?.textColor ?? Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            font.weight: Font.Medium
                        }
                        Text {
                            objectName: "subAgentPromptText"
                            width: parent.width
                            text: view.open ? (view.card?.prompt ?? "") : ""
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            color: Theme.textMuted
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontTiny
                        }
                    }

                    Repeater {
                        // Children are made only once the card is open.
                        model: view.open ? (view.card?.children ?? []) : []
                        delegate: SubAgentChild {
                            required property var modelData
                            width: parent ? parent.width : 0
                            item: modelData
                            openFlags: view.openFlags // qmllint disable unqualified
                        }
                    }

                    // What it reported back.
                    Column {
                        objectName: "subAgentReport"
                        visible: (view.card?.report ?? "") !== ""
                        width: parent.width
                        topPadding: Theme.space1
                        Text {
                            text: "Report"
                            color: view.card?.textColor ?? Theme.accent
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontMicro
                            font.weight: Font.Medium
                        }
                        MarkdownView {
                            objectName: "subAgentReportText"
                            width: parent.width
                            text: view.open ? (view.card?.report ?? "") : ""
                            small: true
                            fontPixels: Theme.fontTiny
                            textColor: view.card?.status === "error" ? Theme.error : Theme.textMuted
                        }
                    }
                }
            }
        }
    }
}
