# The archive browser in the sidebar's "History" tab.
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveFormats.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveFormats.cpp
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveBrowser.h ${CMAKE_CURRENT_LIST_DIR}/ArchiveBrowser.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/ArchiveBrowserView.qml
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptIndex.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptIndex.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptViewer.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptViewer.cpp
)
