list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardShortcuts.h ${CMAKE_CURRENT_LIST_DIR}/KeyboardShortcuts.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewRouter.h ${CMAKE_CURRENT_LIST_DIR}/ViewRouter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PlanViewModel.h ${CMAKE_CURRENT_LIST_DIR}/PlanViewModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdateFacility.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateBanner.h ${CMAKE_CURRENT_LIST_DIR}/UpdateBanner.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/AppWindow.qml
  ${CMAKE_CURRENT_LIST_DIR}/AppMenuBar.qml
  ${CMAKE_CURRENT_LIST_DIR}/PlanView.qml
  ${CMAKE_CURRENT_LIST_DIR}/KeyboardShortcutsView.qml
  ${CMAKE_CURRENT_LIST_DIR}/UpdateBannerView.qml
)
