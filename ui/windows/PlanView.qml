import QtQuick
import Orvan

// A session's plan beside the conversation; filled in by the plan window's own work.
Rectangle {
    property var shell
    property var params: ({})
    objectName: "planView"
    color: Theme.bg
}
