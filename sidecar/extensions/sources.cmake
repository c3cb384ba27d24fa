# Agents, commands, skills and MCP servers: listings from the user's and the project's files, and
# a small MCP client for introspection.
find_package(yaml-cpp REQUIRED)
list(APPEND ORVAN_SIDECAR_SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/ClaudeConfig.h ${CMAKE_CURRENT_LIST_DIR}/ClaudeConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionFiles.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionFiles.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpConfig.h ${CMAKE_CURRENT_LIST_DIR}/McpConfig.cpp
  ${CMAKE_CURRENT_LIST_DIR}/McpProbe.h ${CMAKE_CURRENT_LIST_DIR}/McpProbe.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionReplies.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionReplies.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ExtensionService.h ${CMAKE_CURRENT_LIST_DIR}/ExtensionService.cpp
)
list(APPEND ORVAN_SIDECAR_LIBS yaml-cpp)
