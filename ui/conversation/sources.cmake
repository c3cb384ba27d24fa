list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/Markdown.h ${CMAKE_CURRENT_LIST_DIR}/Markdown.cpp
)
list(APPEND ORVAN_UI_LIBS PkgConfig::CMARK)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownModel.h ${CMAKE_CURRENT_LIST_DIR}/MarkdownModel.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/CodeBlock.qml
  ${CMAKE_CURRENT_LIST_DIR}/MarkdownView.qml
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConversationText.h ${CMAKE_CURRENT_LIST_DIR}/ConversationText.cpp
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConversationItems.h ${CMAKE_CURRENT_LIST_DIR}/ConversationItems.cpp
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ConversationModel.h ${CMAKE_CURRENT_LIST_DIR}/ConversationModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolText.h ${CMAKE_CURRENT_LIST_DIR}/ToolText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ToolViews.h ${CMAKE_CURRENT_LIST_DIR}/ToolViews.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/SegmentRing.qml
  ${CMAKE_CURRENT_LIST_DIR}/ToolStatusMark.qml
  ${CMAKE_CURRENT_LIST_DIR}/ToolCallRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/ToolGroupRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/SubAgentChild.qml
  ${CMAKE_CURRENT_LIST_DIR}/SubAgentCard.qml
  ${CMAKE_CURRENT_LIST_DIR}/PlanModeMarker.qml
  ${CMAKE_CURRENT_LIST_DIR}/PlanCard.qml
)
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionViewModel.h ${CMAKE_CURRENT_LIST_DIR}/SessionViewModel.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/StreamingCursor.qml
  ${CMAKE_CURRENT_LIST_DIR}/StreamingText.qml
  ${CMAKE_CURRENT_LIST_DIR}/ActivityRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/ThinkingIndicator.qml
  ${CMAKE_CURRENT_LIST_DIR}/ActivityLine.qml
  ${CMAKE_CURRENT_LIST_DIR}/ContextMeter.qml
  ${CMAKE_CURRENT_LIST_DIR}/DebugEntryRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/MessageRow.qml
  ${CMAKE_CURRENT_LIST_DIR}/AssistantItems.qml
  ${CMAKE_CURRENT_LIST_DIR}/ConversationView.qml
  ${CMAKE_CURRENT_LIST_DIR}/SessionView.qml
)
