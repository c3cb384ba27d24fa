#pragma once

class SidecarServer;

// Registers the handlers of every service (sessions, git, extensions, transcripts) with the server.
void registerServices(SidecarServer& server);
