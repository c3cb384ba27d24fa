list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StartupSequence.h ${CMAKE_CURRENT_LIST_DIR}/StartupSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceLayout.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceLayout.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/MainView.qml
  ${CMAKE_CURRENT_LIST_DIR}/StartupScreen.qml
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceModel.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceModel.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/ResizeHandle.qml
  ${CMAKE_CURRENT_LIST_DIR}/EmptyState.qml
  ${CMAKE_CURRENT_LIST_DIR}/BranchGlyph.qml
  ${CMAKE_CURRENT_LIST_DIR}/Workspace.qml
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionActions.h ${CMAKE_CURRENT_LIST_DIR}/SessionActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarRules.h ${CMAKE_CURRENT_LIST_DIR}/SidebarRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarModel.h ${CMAKE_CURRENT_LIST_DIR}/SidebarModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidebarController.h ${CMAKE_CURRENT_LIST_DIR}/SidebarController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NewSessionController.h ${CMAKE_CURRENT_LIST_DIR}/NewSessionController.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/Sidebar.qml
  ${CMAKE_CURRENT_LIST_DIR}/NewSessionDialog.qml
  ${CMAKE_CURRENT_LIST_DIR}/BranchPicker.qml
  ${CMAKE_CURRENT_LIST_DIR}/FolderPicker.qml
  ${CMAKE_CURRENT_LIST_DIR}/WorktreeMark.qml
)
