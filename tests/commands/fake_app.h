#pragma once
// An application handle for command tests: records events in order, counts
// requests to show the main window and to exit, and has a dictation pipeline
// on the scripted desktop for the commands to work with.
#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "account/account.h"
#include "commands/app_handle.h"
#include "fakes/fake_audio_capture.h"
#include "fakes/fake_dictation_context.h"
#include "net/http_client.h"
#include "settings/settings.h"

namespace vornask {

struct SeenEvent {
    std::string name;
    std::string payload;
    std::optional<std::string> window;
    bool operator==(const SeenEvent&) const = default;
};

class FakeApp : public AppHandle {
public:
    // The pipeline records from `microphones`, or without it from a capture
    // library that finds none.
    explicit FakeApp(AudioBackend* microphones = nullptr)
        : microphones_(microphones ? *microphones : no_microphones_) {}

    void show_main_window() override { ++shown; }
    void request_exit(int code) override { exits.push_back(code); }
    Result<void> emit(PageEvent event, std::string payload,
                      std::optional<std::string> window) override {
        std::lock_guard lock(mutex_);
        events_.push_back({std::string(page_event_name(event)), std::move(payload), std::move(window)});
        return {};
    }

    HotkeyStateCell& hotkeys() override { return hotkey_cell; }
    Account& account() override { return *account_; }

    // Commands reach `account` instead of the fake's own logged-out one.
    void use_account(Account& account) { account_ = &account; }

    DictationContext& dictation() { return desktop_.context; }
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
    mutable std::mutex mutex_;
    std::vector<SeenEvent> events_;
    FakeAudioBackend no_microphones_;
    AudioBackend& microphones_;
    FakeDictationDesktop desktop_{default_settings, *this, hotkey_cell, microphones_};
};

}  // namespace vornask
