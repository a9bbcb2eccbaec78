#pragma once
// Real X programs started for a test: each writes what it holds to a file
// (the python clients) or has a shell write what it reads (the terminals),
// so a test can see what arrived. Stopped when the handle goes.
#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace vornask {

class DesktopClient {
public:
    enum class Kind { gtk_view, tk_text, xterm, lxterminal, terminator };

    // Starts the program with an output file in `folder`; `selected` is the
    // text a GTK view starts with, all selected.
    DesktopClient(Kind kind, const std::string& folder, const std::string& selected = {});
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }
    // Whether the program (or the terminal's shell) has made its output file.
    bool started() const;
    // What the program holds (or its shell has read) so far.
    std::string contents() const;
    void stop();

private:
    pid_t pid_ = -1;
    std::string name_;
    std::string out_;
};

// Polls `done` until it holds or `limit` passes (a safety limit, never the
// verdict's measure).
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds limit = std::chrono::seconds(20));

// What a shell command prints on its standard output.
std::string command_output(const std::string& command);

const char* kind_name(DesktopClient::Kind kind);

}  // namespace vornask
