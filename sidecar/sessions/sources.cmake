list(APPEND ORVAN_SIDECAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionMapping.h ${CMAKE_CURRENT_LIST_DIR}/SessionMapping.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionEvents.h ${CMAKE_CURRENT_LIST_DIR}/SessionEvents.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClaudeSession.h ${CMAKE_CURRENT_LIST_DIR}/ClaudeSession.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionService.h ${CMAKE_CURRENT_LIST_DIR}/SessionService.cpp
)
