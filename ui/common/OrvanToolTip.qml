import QtQuick
import QtQuick.Controls.Basic
import Orvan

// A tooltip in the app's colours. It opens below what it explains, so it never covers what
// stands beside that (a session's title beside its badge), and keeps 8 px from the window's
// edges.
ToolTip {
    id: tip

    delay: 300
    y: parent ? parent.height + 6 : 0
    margins: Theme.space2
    padding: Theme.space1_5
    leftPadding: Theme.space2
    rightPadding: Theme.space2

    contentItem: Text {
        text: tip.text
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSmall
        color: Theme.text
        wrapMode: Text.Wrap
    }
    background: PanelFrame {
        radius: 4
    }
}
