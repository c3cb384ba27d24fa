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
