#pragma once
// Runs an outside tool (xdotool, xprop, pactl…) from an argument vector and
// keeps what it printed, so that a step that needs the tool to succeed fails
// with the tool's own words, not just its exit status.
#include <errno.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/file_text.h"

extern char** environ;

namespace vornask {

struct ToolRun {
    std::string command;  // the arguments, joined by spaces
    int status = -1;      // the exit status; -1 when it did not start or did not exit
    std::string out;
    std::string err;

    bool ok() const { return status == 0; }

    // What went wrong, for a failure message.
    std::string failure() const {
        std::string text = "«" + command + "» ";
        text += status < 0 ? "did not run to its end" : "ended with " + std::to_string(status);
        if (!err.empty()) text += ": " + err;
        if (!out.empty()) text += " (printed: " + out + ")";
        return text;
    }
};

namespace tool_run_detail {

// A temporary file for one of the tool's outputs, removed when it goes.
struct Capture {
    std::string path = "/tmp/vornask-tool-XXXXXX";
    int fd = ::mkstemp(path.data());
    ~Capture() {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(path.c_str());
        }
    }
};

}  // namespace tool_run_detail

inline ToolRun run_tool(const std::vector<std::string>& args) {
    ToolRun run;
    for (const std::string& arg : args) run.command += (run.command.empty() ? "" : " ") + arg;
    if (args.empty()) return run;
    tool_run_detail::Capture out, err;
    if (out.fd < 0 || err.fd < 0) {
        run.err = "no temporary file for its output";
        return run;
    }
    std::vector<std::string> copies = args;
    std::vector<char*> argv;
    for (std::string& arg : copies) argv.push_back(arg.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out.fd, 1);
    posix_spawn_file_actions_adddup2(&actions, err.fd, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.err = "could not be started (error " + std::to_string(spawned) + ")";
        return run;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.status = WEXITSTATUS(status);
    run.out = read_file_text(out.path);
    run.err = read_file_text(err.path);
    while (!run.err.empty() && run.err.back() == '\n') run.err.pop_back();
    return run;
}

}  // namespace vornask
