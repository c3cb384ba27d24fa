import QtQuick
import Orvan

// The main window's view: the start-up screen and then the workspace.
Rectangle {
    property var shell
    property var params: ({})
    objectName: "mainView"
    color: Theme.bg
}
