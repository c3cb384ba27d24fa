# The application state: store, saving, archive database, activity clock, settings. Plain C++ and
# Qt Core, no QML, so the tests and benchmarks link it alone.
add_library(orvan_ui_state STATIC
  ${CMAKE_CURRENT_LIST_DIR}/Records.h ${CMAKE_CURRENT_LIST_DIR}/Records.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppState.h
  ${CMAKE_CURRENT_LIST_DIR}/Attention.h ${CMAKE_CURRENT_LIST_DIR}/Attention.cpp
  ${CMAKE_CURRENT_LIST_DIR}/AppStore.h ${CMAKE_CURRENT_LIST_DIR}/AppStore.cpp
  ${CMAKE_CURRENT_LIST_DIR}/StoreEdits.h
  ${CMAKE_CURRENT_LIST_DIR}/actions/SessionsActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/StreamingActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/ArchiveActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/NoticesActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/SettingsActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/GitPanelActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/ExtensionsActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/actions/AttentionActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelCatalogue.h ${CMAKE_CURRENT_LIST_DIR}/ModelCatalogue.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionSql.h ${CMAKE_CURRENT_LIST_DIR}/SessionSql.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionDatabase.h ${CMAKE_CURRENT_LIST_DIR}/SessionDatabase.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionSaver.h ${CMAKE_CURRENT_LIST_DIR}/SessionSaver.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ActivityClock.h ${CMAKE_CURRENT_LIST_DIR}/ActivityClock.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionCommands.h ${CMAKE_CURRENT_LIST_DIR}/SessionCommands.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SidecarSupervisor.h ${CMAKE_CURRENT_LIST_DIR}/SidecarSupervisor.cpp
)
target_include_directories(orvan_ui_state PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvan_ui_state PUBLIC orvan_common orvan_ui_storage SQLite::SQLite3 Qt6::Core)
target_link_libraries(orvan_ui_state PUBLIC orvan_ui_sidecar)
list(APPEND ORVAN_UI_LIBS orvan_ui_state)
