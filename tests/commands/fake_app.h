#pragma once
// An application handle for command tests: records events in order, counts
// requests to show the main window and to exit.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "commands/app_handle.h"
#include "net/http_client.h"

namespace vornask {

struct SeenEvent {
    std::string name;
    std::string payload;
    std::optional<std::string> window;
    bool operator==(const SeenEvent&) const = default;
};

class FakeApp : public AppHandle {
public:
    AppState* state() override { return state_; }
    DictationContext* dictation() override { return dictation_; }
    void show_main_window() override { ++shown; }
    void request_exit(int code) override { exits.push_back(code); }
    Result<void> emit(std::string_view event, std::string payload,
                      std::optional<std::string> window) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(event), std::move(payload), std::move(window)});
        return {};
    }

    HotkeyStateCell& hotkeys() override { return hotkey_cell; }
    Account& account() override { return *account_; }

    // Commands reach `account` instead of the fake's own logged-out one.
    void use_account(Account& account) { account_ = &account; }

    void set_state(AppState* state) { state_ = state; }
    void set_dictation(DictationContext* dictation) { dictation_ = dictation; }
    std::vector<SeenEvent> events() const {
        std::lock_guard lock(mutex_);
        return events_;
    }
    std::vector<std::string> event_names() const {
        std::vector<std::string> names;
        for (auto& e : events()) names.push_back(e.name);
        return names;
    }

    std::atomic<int> shown{0};
    HotkeyStateCell hotkey_cell;
    std::vector<int> exits;

private:
    HttpClient http_;
    Account own_account_{http_};
    Account* account_ = &own_account_;
    AppState* state_ = nullptr;
    DictationContext* dictation_ = nullptr;
    mutable std::mutex mutex_;
    std::vector<SeenEvent> events_;
};

}  // namespace vornask
