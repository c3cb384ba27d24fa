#pragma once

class SidecarServer;

// Registers the handlers of every service (sessions, git, extensions) with the server.
void registerServices(SidecarServer& server);
