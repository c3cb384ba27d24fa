#pragma once

class QProcess;

// How the sidecar starts every child (the `claude` CLIs, git, MCP servers): none may outlive it.
namespace ChildProcess {

enum class Group {
    // The child stays in the sidecar's process group.
    Shared,
    // The child leads a group of its own, so that it and what it starts can be ended together.
    Own,
};

// Sets up `process`, before it is started, so that its child is killed when the sidecar dies,
// however it dies: a killed sidecar runs none of its stop steps. Replaces any child modifier
// set earlier. Call it on the thread that starts the process, which must live as long as the
// sidecar: Linux signals the child when that thread ends.
void prepare(QProcess& process, Group group = Group::Shared);

} // namespace ChildProcess
