# Git requests: every git call is an asynchronous child process with an argument list.
list(APPEND ORVAN_SIDECAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner.h ${CMAKE_CURRENT_LIST_DIR}/ProcessRunner.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitParse.h ${CMAKE_CURRENT_LIST_DIR}/GitParse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitReplies.h ${CMAKE_CURRENT_LIST_DIR}/GitReplies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitService.h ${CMAKE_CURRENT_LIST_DIR}/GitService.cpp
)
