import QtQuick
import Orvan

// The main window's view: the start-up screen and then the workspace.
Rectangle {
    id: mainView

    property var shell
    property var params: ({})
    readonly property var sequence: AppServices ? AppServices.startup : null
    readonly property UpdateBanner updates: AppServices ? AppServices.updates : null

    objectName: "mainView"
    color: Theme.bg

    // Made only with a start-up to show: a view built without the app's services has none.
    Loader {
        anchors.fill: parent
        active: mainView.sequence !== null
        visible: active && !mainView.sequence.ready
        sourceComponent: StartupScreen { sequence: mainView.sequence } // qmllint disable unqualified
    }

    // A newer release, when there is one, is offered above the workspace.
    Loader {
        id: updateBanner
        anchors.left: parent.left
        anchors.right: parent.right
        active: mainView.updates !== null
        height: item ? (item as Item).implicitHeight : 0
        sourceComponent: UpdateBannerView { updates: mainView.updates } // qmllint disable unqualified
    }

    Loader {
        anchors.left: parent.left
        anchors.right: parent.right
        anchors.top: updateBanner.bottom
        anchors.bottom: parent.bottom
        active: mainView.sequence && mainView.sequence.ready
        sourceComponent: Workspace { shell: mainView.shell } // qmllint disable unqualified
        // The one quiet check is made a little after the workspace first shows.
        onLoaded: if (mainView.updates) mainView.updates.workspaceShown()
    }

    Component.onCompleted: if (sequence) sequence.run()
    Component.onDestruction: if (sequence) sequence.tearDown()
}
