#pragma once

class SidecarServer;

// Answers every "git:" request. All git work runs as asynchronous child processes, so a slow
// fetch or push never holds up other requests.
void registerGitService(SidecarServer& server);
