#pragma once

class SidecarServer;

// Answers "transcripts:list" and "transcripts:read" with the sessions the `claude` CLI recorded
// (those run in a terminal among them). Files are read off the sidecar's own thread, so that a
// large transcript never holds up the sessions' streams.
void registerTranscriptService(SidecarServer& server);
