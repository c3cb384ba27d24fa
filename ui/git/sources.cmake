# The git panel and the diff viewer.
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GitRules.h ${CMAKE_CURRENT_LIST_DIR}/GitRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitDiff.h ${CMAKE_CURRENT_LIST_DIR}/GitDiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiffLinesModel.h ${CMAKE_CURRENT_LIST_DIR}/DiffLinesModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitListModel.h ${CMAKE_CURRENT_LIST_DIR}/GitListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitPanelController.h ${CMAKE_CURRENT_LIST_DIR}/GitPanelController.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/GitIcon.qml
  ${CMAKE_CURRENT_LIST_DIR}/GitIconButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/GitStatusChip.qml
  ${CMAKE_CURRENT_LIST_DIR}/GitPanel.qml
  ${CMAKE_CURRENT_LIST_DIR}/DiffViewer.qml
)
