import QtQuick
import QtQuick.Controls.Basic
import Orvan

// Every top-level window: the app's colours and face, the menu bar where the window carries it,
// and the view its kind selects.
ApplicationWindow {
    id: window

    required property var shell
    required property string windowKind
    property var params: ({})
    property var appMenu: null

    color: Theme.bg
    font.family: Theme.fontFamily

    palette.window: Theme.bg
    palette.windowText: Theme.text
    palette.base: Theme.surface
    palette.alternateBase: Theme.surfaceHover
    palette.text: Theme.text
    palette.button: Theme.surface
    palette.buttonText: Theme.text
    palette.brightText: Theme.text
    palette.highlight: Theme.surfaceHover
    palette.highlightedText: Theme.text
    palette.light: Theme.surfaceHover
    palette.midlight: Theme.surfaceHover
    palette.mid: Theme.surfaceHover
    palette.dark: Theme.bg
    palette.shadow: Theme.bg
    palette.placeholderText: Theme.textMuted
    palette.toolTipBase: Theme.surface
    palette.toolTipText: Theme.text

    menuBar: window.appMenu ? menuBarComponent.createObject(window, { menu: window.appMenu }) as Item : null

    Component {
        id: menuBarComponent
        AppMenuBar {}
    }

    Loader {
        id: view
        objectName: "rootView"
        anchors.fill: parent
        focus: true
        Component.onCompleted: setSource(ViewRouter.viewUrl(window.windowKind),
                                         { shell: window.shell, params: window.params })
    }
}
