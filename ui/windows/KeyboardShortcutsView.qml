import QtQuick
import Orvan

// The table of keyboard shortcuts; filled in by the keyboard-shortcuts view's own work.
Rectangle {
    property var shell
    property var params: ({})
    objectName: "keyboardShortcutsView"
    color: Theme.bg
}
