list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/StartupSequence.h ${CMAKE_CURRENT_LIST_DIR}/StartupSequence.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkspaceLayout.h ${CMAKE_CURRENT_LIST_DIR}/WorkspaceLayout.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/MainView.qml
  ${CMAKE_CURRENT_LIST_DIR}/StartupScreen.qml
)
