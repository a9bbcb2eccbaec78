#include "desktop_clients.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace vornask {

namespace {

std::string clients_dir() {
    const char* source = std::getenv("VORNASK_SOURCE_DIR");
    return std::string(source ? source : ".") + "/tests/platform/x11/insertion/clients/";
}

// Reads raw input without echo, a line break arriving as "\n" whichever of
// CR or LF the terminal sends for it, and appends it to the file. Signal
// keys are read as bytes too, so a Ctrl+C shows in the file instead of
// ending the reader.
std::string terminal_reader(const std::string& out) {
    return "stty -icanon -echo -isig icrnl min 1; exec cat > '" + out + "'";
}

}  // namespace

const char* kind_name(DesktopClient::Kind kind) {
    switch (kind) {
    case DesktopClient::Kind::gtk_view:
        return "gtk";
    case DesktopClient::Kind::tk_text:
        return "tk";
    case DesktopClient::Kind::xterm:
        return "xterm";
    case DesktopClient::Kind::lxterminal:
        return "lxterminal";
    case DesktopClient::Kind::terminator:
        return "terminator";
    }
    return "?";
}

DesktopClient::DesktopClient(Kind kind, const std::string& folder, const std::string& selected)
    : name_(kind_name(kind)) {
    static int serial = 0;
    out_ = folder + "/" + name_ + "-" + std::to_string(++serial) + ".out";
    std::vector<std::string> args;
    switch (kind) {
    case Kind::gtk_view:
        args = {"/usr/bin/python3", clients_dir() + "gtk_text_view.py", out_};
        if (!selected.empty()) args.push_back(selected);
        break;
    case Kind::tk_text:
        args = {"/usr/bin/python3", clients_dir() + "tk_text.py", out_};
        break;
    case Kind::xterm:
        args = {"xterm", "-e", "sh", "-c", terminal_reader(out_)};
        break;
    case Kind::lxterminal:
        args = {"lxterminal", "--no-remote", "-e", "sh -c \"" + terminal_reader(out_) + "\""};
        break;
    case Kind::terminator:
        // A terminal in Python: its process is the interpreter's.
        args = {"terminator", "--no-dbus", "-x", "sh", "-c", terminal_reader(out_)};
        break;
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (posix_spawnp(&pid_, argv[0], nullptr, nullptr, argv.data(), environ) != 0) pid_ = -1;
}

DesktopClient::~DesktopClient() { stop(); }

void DesktopClient::stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
}

bool DesktopClient::started() const { return access(out_.c_str(), F_OK) == 0; }

std::string DesktopClient::contents() const {
    std::ifstream file(out_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string command_output(const std::string& command) {
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

}  // namespace vornask
