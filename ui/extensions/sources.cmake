list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionLists.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionLists.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionsPanel.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionsPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionsRules.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionsRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpAddForm.h ${CMAKE_CURRENT_LIST_DIR}/McpAddForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpCommand.h ${CMAKE_CURRENT_LIST_DIR}/McpCommand.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpForm.h ${CMAKE_CURRENT_LIST_DIR}/McpForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpServerKey.h ${CMAKE_CURRENT_LIST_DIR}/McpServerKey.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionsButton.qml
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionsPanelView.qml
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionsList.qml
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionDetail.qml
  ${CMAKE_CURRENT_LIST_DIR}/McpServerDetail.qml
  ${CMAKE_CURRENT_LIST_DIR}/McpAddFormView.qml
  ${CMAKE_CURRENT_LIST_DIR}/ActionsMenu.qml
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionCaption.qml
)
