import QtQuick
import Orvan

// The settings window's view; its sections come with the settings work.
Rectangle {
    property var shell
    property var params: ({})
    objectName: "settingsView"
    color: Theme.bg
}
