# The app's end of the sidecar link and the messages it builds and reads. No QML: its own library.
add_library(orvan_ui_sidecar STATIC
  ${CMAKE_CURRENT_LIST_DIR}/SidecarClient.h ${CMAKE_CURRENT_LIST_DIR}/SidecarClient.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypedRequest.h
  ${CMAKE_CURRENT_LIST_DIR}/SessionProtocol.h ${CMAKE_CURRENT_LIST_DIR}/SessionProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitProtocol.h ${CMAKE_CURRENT_LIST_DIR}/GitProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionProtocol.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionProtocol.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptProtocol.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptProtocol.cpp
)
target_include_directories(orvan_ui_sidecar PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvan_ui_sidecar PUBLIC orvan_common Qt6::Core)
list(APPEND ORVAN_UI_LIBS orvan_ui_sidecar)
