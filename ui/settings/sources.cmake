list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SettingsController.h ${CMAKE_CURRENT_LIST_DIR}/SettingsController.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/SettingsView.qml
)
