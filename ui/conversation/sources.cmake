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
  ${CMAKE_CURRENT_LIST_DIR}/ConversationList.qml
  ${CMAKE_CURRENT_LIST_DIR}/ConversationView.qml
  ${CMAKE_CURRENT_LIST_DIR}/SessionView.qml
)
# The rules of the composer, the task strip and the permission prompts: plain C++ over the
# state's records, so their tests link them alone.
add_library(orvan_ui_prompts STATIC
  ${CMAKE_CURRENT_LIST_DIR}/TaskList.h ${CMAKE_CURRENT_LIST_DIR}/TaskList.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LineDiff.h ${CMAKE_CURRENT_LIST_DIR}/LineDiff.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PromptRules.h ${CMAKE_CURRENT_LIST_DIR}/PromptRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComposerRules.h ${CMAKE_CURRENT_LIST_DIR}/ComposerRules.cpp
)
target_include_directories(orvan_ui_prompts PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(orvan_ui_prompts PUBLIC orvan_ui_state Qt6::Core)
list(APPEND ORVAN_UI_LIBS orvan_ui_prompts)
# The composer, the model picker, the task strip and the permission prompts.
list(APPEND ORVAN_UI_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/SessionFollower.h ${CMAKE_CURRENT_LIST_DIR}/SessionFollower.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ComposerController.h ${CMAKE_CURRENT_LIST_DIR}/ComposerController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/KeyFocus.h ${CMAKE_CURRENT_LIST_DIR}/KeyFocus.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionKeys.h ${CMAKE_CURRENT_LIST_DIR}/SessionKeys.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ModelPickerController.h ${CMAKE_CURRENT_LIST_DIR}/ModelPickerController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskListModel.h ${CMAKE_CURRENT_LIST_DIR}/TaskListModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TaskStripController.h ${CMAKE_CURRENT_LIST_DIR}/TaskStripController.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PromptLinesModel.h ${CMAKE_CURRENT_LIST_DIR}/PromptLinesModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/QuestionOptionsModel.h ${CMAKE_CURRENT_LIST_DIR}/QuestionOptionsModel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PermissionPromptController.h ${CMAKE_CURRENT_LIST_DIR}/PermissionPromptController.cpp
)
list(APPEND ORVAN_UI_QML
  ${CMAKE_CURRENT_LIST_DIR}/Composer.qml
  ${CMAKE_CURRENT_LIST_DIR}/PermissionModeBar.qml
  ${CMAKE_CURRENT_LIST_DIR}/ModelPicker.qml
  ${CMAKE_CURRENT_LIST_DIR}/TaskStrip.qml
  ${CMAKE_CURRENT_LIST_DIR}/StepMarker.qml
  ${CMAKE_CURRENT_LIST_DIR}/TaskDialog.qml
  ${CMAKE_CURRENT_LIST_DIR}/PermissionPrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/PromptFrame.qml
  ${CMAKE_CURRENT_LIST_DIR}/PromptTitle.qml
  ${CMAKE_CURRENT_LIST_DIR}/FeedbackField.qml
  ${CMAKE_CURRENT_LIST_DIR}/LinesBox.qml
  ${CMAKE_CURRENT_LIST_DIR}/EditPrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/WritePrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/GenericPrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/PlanPrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/QuestionPrompt.qml
  ${CMAKE_CURRENT_LIST_DIR}/QuestionBlock.qml
  ${CMAKE_CURRENT_LIST_DIR}/OptionRow.qml
)
