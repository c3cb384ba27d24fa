#pragma once

// The host's only entry: starts the app, runs it and returns when it ends.
int run(int argc, char** argv);
