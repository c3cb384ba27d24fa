# The archive browser in the sidebar's "History" tab.
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveFormats.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveFormats.cpp
)
