import QtQuick
import Orvan

// The main window's view: the start-up screen and then the workspace.
Rectangle {
    id: mainView

    property var shell
    property var params: ({})
    readonly property var sequence: AppServices ? AppServices.startup : null

    objectName: "mainView"
    color: Theme.bg

    // Made only with a start-up to show: a view built without the app's services has none.
    Loader {
        anchors.fill: parent
        active: mainView.sequence !== null
        visible: active && !mainView.sequence.ready
        sourceComponent: StartupScreen { sequence: mainView.sequence } // qmllint disable unqualified
    }

    Loader {
        anchors.fill: parent
        active: mainView.sequence && mainView.sequence.ready
        sourceComponent: Workspace { shell: mainView.shell } // qmllint disable unqualified
    }

    Component.onCompleted: if (sequence) sequence.run()
    Component.onDestruction: if (sequence) sequence.tearDown()
}
