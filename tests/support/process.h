// Starting the real executables from tests and collecting what they print.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace testsupport {

struct Child {
    pid_t pid = -1;
    int out = -1;  // the child's standard output
    int err = -1;  // its standard error, unless it was sent elsewhere
};

// Starts `program` with `arguments`. Standard output and error each go to a
// pipe, or standard error to `errTo` when given (a terminal, say).
inline Child start(const std::string& program, const std::vector<std::string>& arguments,
                   std::optional<int> errTo = std::nullopt)
{
    int outPipe[2], errPipe[2] = {-1, -1};
    if (::pipe2(outPipe, O_CLOEXEC) != 0 || (!errTo && ::pipe2(errPipe, O_CLOEXEC) != 0))
        return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, errTo ? *errTo : errPipe[1], 2);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    Child child;
    if (posix_spawn(&child.pid, program.c_str(), &actions, nullptr, argv.data(), environ) != 0 || child.pid <= 0)
        child.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(outPipe[1]);
    child.out = outPipe[0];
    if (!errTo) {
        ::close(errPipe[1]);
        child.err = errPipe[0];
    }
    return child;
}

// Reads every open descriptor of `fds` to its end, together, so that a child
// filling one pipe never waits on a reader busy with the other.
inline std::vector<std::string> drainAll(std::vector<int> fds)
{
    std::vector<std::string> texts(fds.size());
    std::size_t open = 0;
    for (int fd : fds)
        open += fd >= 0;
    while (open > 0) {
        std::vector<pollfd> polled;
        for (int fd : fds)
            polled.push_back({fd, POLLIN, 0});
        if (::poll(polled.data(), polled.size(), -1) < 0)
            break;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i] < 0 || !(polled[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            char buffer[4096];
            const ssize_t n = ::read(fds[i], buffer, sizeof buffer);
            if (n > 0) {
                texts[i].append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i]);
                fds[i] = -1;
                --open;
            }
        }
    }
    return texts;
}

// Waits for the child to end; kills it and returns nothing if it does not in
// time. A child that never started (pid -1) is not waited for: waitpid and
// kill would take -1 for every process there is.
inline std::optional<int> waitForExit(pid_t pid, std::chrono::milliseconds patience)
{
    if (pid <= 0)
        return std::nullopt;
    const auto deadline = std::chrono::steady_clock::now() + patience;
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (::waitpid(pid, &status, WNOHANG) == pid)
            return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
    return std::nullopt;
}

struct Finished {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs a program that needs no input to its end.
inline Finished run(const std::string& program, const std::vector<std::string>& arguments)
{
    Child child = start(program, arguments);
    std::vector<std::string> texts = drainAll({child.out, child.err});
    Finished finished;
    const std::optional<int> status = waitForExit(child.pid, std::chrono::seconds(60));
    if (status && WIFEXITED(*status))
        finished.exitCode = WEXITSTATUS(*status);
    finished.out = texts[0];
    finished.err = texts[1];
    return finished;
}

}  // namespace testsupport
