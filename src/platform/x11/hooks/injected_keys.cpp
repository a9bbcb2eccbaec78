#include "platform/x11/hooks/injected_keys.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace vornask {

namespace {

constexpr auto kLifetime = std::chrono::seconds(2);

struct Note {
    int keycode;
    bool press;
    std::chrono::steady_clock::time_point at;
};

struct Ledger {
    std::mutex mutex;
    std::deque<Note> notes;

    void drop_old(std::chrono::steady_clock::time_point now) {
        while (!notes.empty() && now - notes.front().at > kLifetime) notes.pop_front();
    }
};

Ledger& ledger() {
    static auto* instance = new Ledger();
    return *instance;
}

}  // namespace

void note_injected_key(int keycode, bool press) {
    auto& l = ledger();
    auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(l.mutex);
    l.drop_old(now);
    l.notes.push_back({keycode, press, now});
}

bool take_injected_key(int keycode, bool press) {
    auto& l = ledger();
    std::lock_guard lock(l.mutex);
    l.drop_old(std::chrono::steady_clock::now());
    for (auto it = l.notes.begin(); it != l.notes.end(); ++it) {
        if (it->keycode == keycode && it->press == press) {
            l.notes.erase(it);
            return true;
        }
    }
    return false;
}

}  // namespace vornask
