# What the state keeps its files with: the app's build-time configuration, its data folder and the
# key-value store. Qt Core only, below the state.
configure_file(${CMAKE_CURRENT_LIST_DIR}/AppConfig.h.in
               ${CMAKE_CURRENT_BINARY_DIR}/generated/ui/storage/AppConfig.h @ONLY)
add_library(orvan_ui_storage STATIC
  ${CMAKE_CURRENT_LIST_DIR}/AppPaths.h ${CMAKE_CURRENT_LIST_DIR}/AppPaths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyValueStore.h ${CMAKE_CURRENT_LIST_DIR}/KeyValueStore.cpp
)
target_include_directories(orvan_ui_storage PUBLIC ${CMAKE_SOURCE_DIR}
                           ${CMAKE_CURRENT_BINARY_DIR}/generated)
target_link_libraries(orvan_ui_storage PUBLIC orvan_common Qt6::Core)
list(APPEND ORVAN_UI_LIBS orvan_ui_storage)
