#pragma once
// Key events this program sends through XTest from anywhere but the hooks
// themselves (pasting, typing). Each is noted just before it is sent, so
// the hooks can tell it from the user's keys when it comes back through the
// XTest device, while XTest input from other programs still counts as the
// user's. The program's owner keeps one and hands it to the keyboard that
// sends and to the hooks that watch.
#include <chrono>
#include <deque>
#include <mutex>

namespace vornask {

class InjectedKeys {
public:
    // Notes one event about to be sent.
    void note(int keycode, bool press);

    // True (and forgets it) when an event like this one was noted and has not
    // come back yet. Notes older than a couple of seconds are dropped: their
    // event went somewhere the hooks never saw.
    bool take(int keycode, bool press);

private:
    struct Note {
        int keycode;
        bool press;
        std::chrono::steady_clock::time_point at;
    };
    void drop_old(std::chrono::steady_clock::time_point now);

    std::mutex mutex_;
    std::deque<Note> notes_;
};

}  // namespace vornask
