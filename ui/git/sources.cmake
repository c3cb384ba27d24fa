# The git panel and the diff viewer.
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/GitRules.h ${CMAKE_CURRENT_LIST_DIR}/GitRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GitDiff.h ${CMAKE_CURRENT_LIST_DIR}/GitDiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DiffLinesModel.h ${CMAKE_CURRENT_LIST_DIR}/DiffLinesModel.cpp
)
