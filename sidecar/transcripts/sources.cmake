# The CLI's own transcripts of its sessions: listed and read, never written.
list(APPEND ORVAN_SIDECAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptLines.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptLines.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptFiles.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptSummary.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptSummary.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptReader.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TranscriptService.h ${CMAKE_CURRENT_LIST_DIR}/TranscriptService.cpp
)
