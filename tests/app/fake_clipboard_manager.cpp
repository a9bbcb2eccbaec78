// A clipboard manager for the desktop tests: when the clipboard's owner asks
// at quit, it saves the clipboard (through MULTIPLE, as desktop managers do)
// and serves it from then on. Prints "ready" once it is the manager; ends on
// SIGTERM or SIGINT.
#include <pthread.h>
#include <signal.h>

#include <cstdio>

#include "fake_clipboard_manager.h"

int main() {
    sigset_t ending;
    sigemptyset(&ending);
    sigaddset(&ending, SIGTERM);
    sigaddset(&ending, SIGINT);
    // Blocked before the manager's thread starts, so only sigwait takes them.
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    vornask::FakeClipboardManager manager(
        vornask::FakeClipboardManager::Behaviour::saves_with_multiple);
    std::puts("ready");
    std::fflush(stdout);
    int signal_number = 0;
    sigwait(&ending, &signal_number);
    return 0;
}
