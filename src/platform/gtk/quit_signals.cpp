#include "platform/gtk/quit_signals.h"

#include <glib-unix.h>
#include <glib.h>
#include <signal.h>

namespace vornask {

namespace {

struct Watched {
    int number;
    const char* name;
};

constexpr Watched kWatched[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

}  // namespace

// What one source hands its callback: the shared handler and which signal.
struct QuitSignals::Watch {
    Handler* handler;
    const char* name;
};

QuitSignals::QuitSignals(Handler handler) : handler_(std::make_unique<Handler>(std::move(handler))) {
    for (std::size_t i = 0; i < std::size(kWatched); ++i) {
        // Started with it ignored (nohup, a background job of a script), the
        // program was meant to outlive it: it stays ignored.
        struct sigaction now {};
        if (sigaction(kWatched[i].number, nullptr, &now) == 0 && now.sa_handler == SIG_IGN) continue;
        sources_[i] = g_unix_signal_add_full(
            G_PRIORITY_DEFAULT, kWatched[i].number,
            +[](gpointer data) -> gboolean {
                const auto* watch = static_cast<const Watch*>(data);
                (*watch->handler)(watch->name);
                // A second signal is the user's "now", so the source stays.
                return G_SOURCE_CONTINUE;
            },
            new Watch{handler_.get(), kWatched[i].name},
            +[](gpointer data) { delete static_cast<Watch*>(data); });
    }
}

QuitSignals::~QuitSignals() {
    // GLib gives a signal back its default action once no source watches it.
    for (unsigned source : sources_)
        if (source != 0) g_source_remove(source);
}

}  // namespace vornask
