import QtQuick
import QtQuick.Controls.Basic
import Orvan

// The sidebar's "History" tab: search the archived sessions, narrow them with filters, and view,
// export or delete one from its card.
Item {
    id: view

    objectName: "archiveBrowser"
    property var shell

    ArchiveBrowser {
        id: browser
        objectName: "archiveBrowserController"
    }

    // A small text field in the browser's look.
    component Field: TextField {
        id: field
        property int textInset: 8
        height: 26
        leftPadding: textInset
        rightPadding: 8
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.text
        placeholderTextColor: Theme.withAlpha(Theme.textMuted, 0.6)
        selectionColor: Theme.withAlpha(Theme.accent, 0.4)
        selectedTextColor: Theme.text
        background: Rectangle {
            radius: 6
            color: Theme.bg
            border.width: 1
            border.color: field.activeFocus ? Theme.accent : Theme.border
        }
    }

    component GroupLabel: Text {
        font.pixelSize: Theme.fontMicro
        font.weight: Font.Medium
        font.capitalization: Font.AllUppercase
        font.letterSpacing: 1
        color: Theme.textMuted
    }

    Column {
        id: head
        objectName: "archiveHead"
        width: parent.width
        topPadding: 12
        bottomPadding: 12
        spacing: 8

        Field {
            id: search
            objectName: "archiveSearch"
            x: 12
            width: parent.width - 24
            textInset: 26
            rightPadding: 24
            placeholderText: "Search messages, titles, tools..."
            text: browser.query
            onTextEdited: browser.query = text
            // The magnifier, drawn: a colour emoji would be a texture of its own.
            Canvas {
                x: 8
                width: 12
                height: 12
                anchors.verticalCenter: parent.verticalCenter
                onPaint: {
                    const ctx = getContext("2d")
                    ctx.reset()
                    ctx.strokeStyle = Theme.textMuted
                    ctx.lineWidth = 1.5
                    ctx.lineCap = "round"
                    ctx.beginPath()
                    ctx.arc(5, 5, 3.8, 0, 2 * Math.PI)
                    ctx.moveTo(7.8, 7.8)
                    ctx.lineTo(11, 11)
                    ctx.stroke()
                }
            }
            Text {
                objectName: "archiveSearchClear"
                visible: search.text !== ""
                anchors.right: parent.right
                anchors.rightMargin: 8
                anchors.verticalCenter: parent.verticalCenter
                text: "✕"
                font.pixelSize: Theme.fontMicro
                color: clearHover.hovered ? Theme.text : Theme.textMuted
                HoverHandler { id: clearHover }
                MouseArea {
                    anchors.fill: parent
                    anchors.margins: -4
                    onClicked: browser.query = ""
                }
            }
        }

        Row {
            x: 12
            spacing: 8
            Rectangle {
                objectName: "filtersButton"
                width: filtersRow.implicitWidth + 12
                height: 20
                radius: 4
                color: browser.filterCount > 0 ? Theme.withAlpha(Theme.accent, 0.2)
                                               : filtersHover.hovered ? Theme.surfaceHover
                                                                      : "transparent"
                HoverHandler { id: filtersHover }
                MouseArea {
                    anchors.fill: parent
                    onClicked: browser.toggleFilters()
                }
                Row {
                    id: filtersRow
                    anchors.centerIn: parent
                    spacing: 4
                    Text {
                        objectName: "filtersLabel"
                        text: browser.filtersLabel
                        font.pixelSize: Theme.fontMicro
                        color: browser.filterCount > 0 ? Theme.accent : Theme.textMuted
                    }
                    Text {
                        text: "▼"
                        font.pixelSize: 8
                        rotation: browser.filtersOpen ? 180 : 0
                        anchors.verticalCenter: parent.verticalCenter
                        color: browser.filterCount > 0 ? Theme.accent : Theme.textMuted
                    }
                }
            }
            Text {
                objectName: "filtersClear"
                visible: browser.filterCount > 0
                anchors.verticalCenter: parent.verticalCenter
                text: "Clear"
                font.pixelSize: Theme.fontMicro
                color: filtersClearHover.hovered ? Theme.text : Theme.textMuted
                HoverHandler { id: filtersClearHover }
                MouseArea {
                    anchors.fill: parent
                    onClicked: browser.clearFilters()
                }
            }
        }

        // Where the sessions come from: run here, or recorded by the CLI in a terminal.
        Row {
            objectName: "sourceChoices"
            x: 12
            spacing: 4
            Repeater {
                model: browser.sourceChoices
                delegate: Rectangle {
                    id: chip
                    required property int index
                    required property string modelData
                    readonly property bool chosen: browser.sourceIndex === index // qmllint disable unqualified
                    objectName: "source-" + modelData
                    width: chipLabel.implicitWidth + 14
                    height: 20
                    radius: 4
                    color: chosen ? Theme.withAlpha(Theme.accent, 0.2)
                                  : chipHover.hovered ? Theme.surfaceHover : "transparent"
                    border.width: 1
                    border.color: chosen ? Theme.withAlpha(Theme.accent, 0.5) : Theme.border
                    HoverHandler { id: chipHover }
                    MouseArea {
                        anchors.fill: parent
                        onClicked: browser.chooseSource(chip.index) // qmllint disable unqualified
                    }
                    Text {
                        id: chipLabel
                        anchors.centerIn: parent
                        text: chip.modelData
                        font.pixelSize: Theme.fontMicro
                        color: chip.chosen ? Theme.accent : Theme.textMuted
                    }
                }
            }
        }

        Text {
            objectName: "indexProgress"
            visible: browser.indexText !== ""
            x: 12
            width: parent.width - 24
            text: browser.indexText
            elide: Text.ElideRight
            font.pixelSize: Theme.fontTiny
            color: Theme.textMuted
        }

        Column {
            objectName: "filterSection"
            visible: browser.filtersOpen
            x: 12
            width: parent.width - 24
            spacing: 12

            Column {
                visible: browser.projects.length > 0
                width: parent.width
                spacing: 4
                GroupLabel { text: "Project" }
                OrvanComboBox {
                    id: projectBox
                    objectName: "projectFilter"
                    width: parent.width
                    height: 26
                    font.pixelSize: Theme.fontSmall
                    model: browser.projectChoices
                    currentIndex: browser.projectIndex
                    onActivated: (index) => browser.chooseProject(index)
                }
            }

            Column {
                width: parent.width
                spacing: 4
                GroupLabel { text: "Date Range" }
                Row {
                    spacing: 6
                    Field {
                        objectName: "dateFromField"
                        width: (view.width - 24 - 6 * 2 - toLabel.width) / 2
                        placeholderText: "YYYY-MM-DD"
                        text: browser.dateFrom
                        onEditingFinished: browser.setDateFrom(text)
                    }
                    Text {
                        id: toLabel
                        anchors.verticalCenter: parent.verticalCenter
                        text: "to"
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                    Field {
                        objectName: "dateToField"
                        width: (view.width - 24 - 6 * 2 - toLabel.width) / 2
                        placeholderText: "YYYY-MM-DD"
                        text: browser.dateTo
                        onEditingFinished: browser.setDateTo(text)
                    }
                }
            }

            Column {
                width: parent.width
                spacing: 4
                GroupLabel { text: "Cost Range" }
                Row {
                    spacing: 6
                    Field {
                        objectName: "minCostField"
                        width: (view.width - 24 - 6 * 2 - toLabel.width) / 2
                        textInset: 18
                        placeholderText: "Min"
                        validator: DoubleValidator { bottom: 0; decimals: 2 }
                        text: browser.minCost
                        onTextEdited: browser.setMinCost(text)
                        Text {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: "$"
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textMuted
                        }
                    }
                    Text {
                        anchors.verticalCenter: parent.verticalCenter
                        text: "to"
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                    Field {
                        objectName: "maxCostField"
                        width: (view.width - 24 - 6 * 2 - toLabel.width) / 2
                        textInset: 18
                        placeholderText: "Max"
                        validator: DoubleValidator { bottom: 0; decimals: 2 }
                        text: browser.maxCost
                        onTextEdited: browser.setMaxCost(text)
                        Text {
                            x: 8
                            anchors.verticalCenter: parent.verticalCenter
                            text: "$"
                            font.pixelSize: Theme.fontSmall
                            color: Theme.textMuted
                        }
                    }
                }
            }
        }

        Text {
            objectName: "archiveNotice"
            visible: browser.notice !== ""
            x: 12
            width: parent.width - 24
            text: browser.notice
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.fontTiny
            color: Theme.textMuted
            MouseArea {
                anchors.fill: parent
                onClicked: browser.dismissNotice()
            }
        }
    }

    Rectangle {
        anchors.top: head.bottom
        width: parent.width
        height: 1
        color: Theme.border
    }

    Spinner {
        objectName: "archiveSpinner"
        visible: browser.showSpinner
        anchors.horizontalCenter: parent.horizontalCenter
        y: head.height + 32
        size: 16
        color: Theme.textMuted
    }

    Text {
        objectName: "archiveEmpty"
        visible: browser.emptyText !== ""
        anchors.horizontalCenter: parent.horizontalCenter
        y: head.height + 32
        text: browser.emptyText
        font.pixelSize: Theme.fontSmall
        color: Theme.textMuted
    }

    ListView {
        id: list
        objectName: "archiveList"
        y: head.height + 1
        width: parent.width
        height: parent.height - y
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        model: browser.cards
        ScrollBar.vertical: OrvanScrollBar {}

        delegate: Rectangle {
            id: card
            required property int index
            required property string cardId
            required property string title
            required property string status
            required property string time
            required property string details
            required property string preview
            required property bool terminal
            readonly property Item owner: view // qmllint disable unqualified
            objectName: "archiveCard" + index
            width: ListView.view.width
            height: lines.implicitHeight + 20
            color: cardHover.hovered ? Theme.surfaceHover : "transparent"
            HoverHandler { id: cardHover }
            MouseArea {
                anchors.fill: parent
                acceptedButtons: Qt.LeftButton | Qt.RightButton
                onClicked: (mouse) => {
                    if (mouse.button === Qt.RightButton) {
                        const at = mapToItem(null, mouse.x, mouse.y)
                        card.owner.openCardMenu(card.cardId, card.terminal, at.x, at.y)
                    } else {
                        card.owner.viewDetails(card.cardId)
                    }
                }
            }
            Rectangle {
                anchors.bottom: parent.bottom
                width: parent.width
                height: 1
                color: Theme.border
            }
            Column {
                id: lines
                x: 12
                y: 10
                width: parent.width - 24
                Row {
                    width: parent.width
                    spacing: 6
                    bottomPadding: 4
                    StatusBadge {
                        status: card.status
                        anchors.verticalCenter: parent.verticalCenter
                    }
                    Text {
                        objectName: "cardTitle"
                        width: parent.width - 14 - timeText.implicitWidth - 12
                        text: card.title
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        font.pixelSize: Theme.fontSmall
                        font.weight: Font.Medium
                        color: Theme.text
                    }
                    Text {
                        id: timeText
                        anchors.verticalCenter: parent.verticalCenter
                        text: card.time
                        font.pixelSize: Theme.fontMicro
                        color: Theme.textMuted
                    }
                }
                Text {
                    objectName: "cardDetails"
                    width: parent.width
                    bottomPadding: card.preview !== "" ? 6 : 0
                    text: card.details
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontMicro
                    color: Theme.textMuted
                }
                Text {
                    objectName: "cardPreview"
                    visible: card.preview !== ""
                    width: parent.width
                    text: card.preview
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    font.pixelSize: Theme.fontTiny
                    color: Theme.withAlpha(Theme.textMuted, 0.8)
                }
            }
        }
    }

    ContextMenu {
        id: cardMenu
        objectName: "archiveCardMenu"
    }

    function viewDetails(id) {
        browser.viewDetails(id)
    }

    // A terminal's session stays as the CLI wrote it: it is only viewed.
    function openCardMenu(id, terminal, x, y) {
        cardMenu.items = terminal
            ? [{ label: "View Details", onClick: () => browser.viewDetails(id) }]
            : [
                { label: "View Details", onClick: () => browser.viewDetails(id) },
                { label: "Export JSON", onClick: () => view.exportCard(id) },
                { separator: true },
                { label: "Delete", danger: true, onClick: () => browser.remove(id) }
            ]
        cardMenu.atX = x
        cardMenu.atY = y
        cardMenu.open()
    }

    function exportCard(id) {
        if (!view.shell)
            return
        view.shell.save({ title: "Export JSON", defaultPath: browser.exportPath(id),
                          filters: ["JSON files (*.json)"] },
                        (path) => { if (path) browser.exportTo(id, path) })
    }
}
