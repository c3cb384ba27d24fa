// Sits between the sidecar and the real `claude` CLI for the session benchmark: passes both pipes
// through untouched and notes, for every streamed text piece the CLI writes, the moment it was
// handed on to the sidecar. Target: ORVAN_TAP_TARGET; log: ORVAN_TAP_LOG.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The monotonic clock never jumps when the wall clock is set, so differences between logged times
// hold, but the values are not calendar times. 3 s and 5 ns give 3000000005.
long long nowNs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000000000LL + ts.tv_nsec;
}

// A pipe may take fewer bytes than offered, so the loop moves on by what was accepted. An
// interrupted write is retried, and size 0 succeeds without a write.
bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// The text of a streamed text piece in a line of the CLI, or empty.
std::string streamedText(const std::string& line)
{
    // The match is byte for byte, so the order of the two keys and the absence of spaces matter.
    static const std::string marker = "\"type\":\"text_delta\",\"text\":\"";
    const size_t at = line.find(marker);
    if (at == std::string::npos || line.find("\"stream_event\"") == std::string::npos)
        return std::string();
    // The text is copied still in its JSON form, so a line break in it stays an escape and a log
    // entry stays on one line.
    const size_t start = at + marker.size();
    const size_t end = line.find('"', start);
    return end == std::string::npos ? std::string() : line.substr(start, end - start);
}

} // namespace

int main(int, char** argv)
{
    const char* target = std::getenv("ORVAN_TAP_TARGET");
    const char* logPath = std::getenv("ORVAN_TAP_LOG");
    if (!target || !logPath) {
        std::fprintf(stderr, "clitap: ORVAN_TAP_TARGET and ORVAN_TAP_LOG are needed\n");
        return 2;
    }
    // Append mode keeps the entries of earlier runs; the pid line written below marks where each
    // run begins.
    FILE* log = std::fopen(logPath, "a");
    int in[2], out[2];
    if (!log || ::pipe(in) != 0 || ::pipe(out) != 0)
        return 2;
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        // Only the program name changes; the CLI gets all other arguments as they were given here.
        argv[0] = const_cast<char*>(target);
        ::execv(target, argv);
        // Reached only when execv fails. _exit skips the flushing of stdio buffers copied from the
        // parent.
        _exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // Flushed at once so the pid can be read while the CLI is still running.
    std::fprintf(log, "pid %d\n", static_cast<int>(child));
    std::fflush(log);

    std::string pending;
    bool stdinOpen = true;
    char buffer[65536];
    for (;;) {
        pollfd fds[2];
        nfds_t count = 0;
        if (stdinOpen)
            fds[count++] = {0, POLLIN, 0};
        // The child's output is at index 1 while stdin is polled and at index 0 once stdin has
        // ended.
        const nfds_t outIndex = count;
        fds[count++] = {out[0], POLLIN, 0};
        if (::poll(fds, count, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        if (stdinOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            const ssize_t n = ::read(0, buffer, sizeof buffer);
            if (n > 0) {
                writeAll(in[1], buffer, static_cast<size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(in[1]);
                // Closing the child's stdin passes the end of input on. Fd 0 then leaves the poll
                // set, as a closed pipe would wake poll again and again.
                stdinOpen = false;
            }
        }
        const pollfd& childOut = fds[outIndex];
        if (childOut.revents & (POLLIN | POLLHUP)) {
            const ssize_t n = ::read(out[0], buffer, sizeof buffer);
            if (n <= 0)
                break;
            pending.append(buffer, static_cast<size_t>(n));
            // Only complete lines go on: from "a\nb", "a\n" is written and "b" waits in pending
            // for the next read.
            size_t start = 0;
            for (size_t end; (end = pending.find('\n', start)) != std::string::npos;
                 start = end + 1) {
                const std::string line = pending.substr(start, end - start + 1);
                const std::string text = streamedText(line);
                const long long at = nowNs();
                writeAll(1, line.data(), line.size());
                if (!text.empty())
                    std::fprintf(log, "%lld %s\n", at, text.c_str());
            }
            pending.erase(0, start);
        }
    }
    std::fflush(log);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The CLI's own exit code is handed on; death by a signal becomes 1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
