import QtQuick

// The system's folder chooser, reached through the window's shell: one folder, or nothing when
// the user cancels.
QtObject {
    id: picker

    property var shell
    signal chosen(string path)

    function open() {
        if (!picker.shell)
            return
        picker.shell.open({ directory: true, multiple: false, title: "Choose a folder" },
                          function (path) {
                              if (path)
                                  picker.chosen(String(path))
                          })
    }
}
