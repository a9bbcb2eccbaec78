#pragma once
// Real X programs started for a test: each writes what it holds to a file
// (the python clients) or has a shell write what it reads (the terminals),
// so a test can see what arrived. Stopped when the handle goes.
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/wait_until.h"

namespace vornask {

class DesktopClient {
public:
    enum class Kind { gtk_view, tk_text, xterm, lxterminal, terminator, gtk_picture };

    // A picture a GTK program copies (clients/gtk_picture.py): a gradient
    // with `grain` levels of noise, the more the larger its PNG.
    struct Picture {
        int width = 0;
        int height = 0;
        int grain = 8;
    };

    // Starts the program with an output file in `folder` and waits until
    // the window manager manages its window; `selected` is the text a GTK
    // view starts with, all selected. A program that ends before its window
    // appears is started again, three times at most in all: such programs
    // die of their own start-up races on a busy machine now and then.
    DesktopClient(Kind kind, const std::string& folder, const std::string& selected = {});
    // A GTK program that has put `picture` on the clipboard once started().
    DesktopClient(const std::string& folder, const Picture& picture);
    ~DesktopClient();
    DesktopClient(const DesktopClient&) = delete;
    DesktopClient& operator=(const DesktopClient&) = delete;

    // Whether its window came up; when not, `trouble` says how each start
    // ended and what the program printed.
    bool up() const { return window_ != 0; }
    const std::string& trouble() const { return trouble_; }
    // Its top-level window as the window manager manages it: the one the
    // program named (its own id, or the id of a window inside it), or for
    // a terminal that cannot name it, the one it published its process on.
    std::uint64_t window() const { return window_; }

    pid_t pid() const { return pid_; }
    const std::string& name() const { return name_; }
    // Whether the program (or the terminal's shell) has made its output file:
    // the picture's program makes it once the clipboard is its own.
    bool started() const;
    // What the program holds (or its shell has read) so far.
    std::string contents() const;
    void stop();

private:
    void start_up(const std::vector<std::string>& args);
    bool start(const std::vector<std::string>& args, int attempt);
    std::uint64_t managed_window() const;

    pid_t pid_ = -1;
    std::string name_;
    std::string out_;
    // Whether it says which window is its own (the terminals in VTE cannot).
    bool names_window_ = true;
    std::uint64_t window_ = 0;
    std::string trouble_;
};

const char* kind_name(DesktopClient::Kind kind);

// The desktop as the window manager publishes it, read through a connection
// of the test's own.
std::uint64_t active_window();
// Whether the window manager has the window minimised.
bool minimised(std::uint64_t window);
// Asks the window manager to make the window active, as a task bar does.
void request_activation(std::uint64_t window);
// Returns once the window manager has handled all that reached it before
// (see window_manager_round_trip); false when it never answered.
bool window_manager_caught_up();

}  // namespace vornask
