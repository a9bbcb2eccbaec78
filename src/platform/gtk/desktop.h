#pragma once
// The desktop program on GTK 3 and WebKitGTK: three windows showing the
// embedded page, the bridge between the pages and the command dispatcher,
// the ordered delivery of events and answers, and the exit.
//
// GTK lives on the main thread. Every other thread reaches it by posting to
// the main loop; nothing here waits for the main thread.
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "commands/app_handle.h"
#include "commands/dispatcher.h"
#include "audio/audio_capture.h"

typedef struct _GtkWidget GtkWidget;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;

namespace vornask {

// Runs `fn` on the main thread: at once when called there, otherwise from
// the main loop.
void post_to_ui(std::function<void()> fn);

// Flushes what the program wrote and ends the process with `code` without
// running static destructors: detached threads may still be running.
[[noreturn]] void exit_process(int code);

class GtkDesktop final : public AppHandle {
public:
    GtkDesktop();
    ~GtkDesktop() override;
    GtkDesktop(const GtkDesktop&) = delete;
    GtkDesktop& operator=(const GtkDesktop&) = delete;

    // AppHandle
    AppState* state() override { return state_; }
    void show_main_window() override;
    void request_exit(int code) override;
    Result<void> emit(std::string_view event, std::string payload_json,
                      std::optional<std::string> window) override;

    AudioBackend* audio_backend() override { return audio_.get(); }
    Dictation* dictation() override { return dictation_; }

    void set_state(AppState* state) { state_ = state; }
    void set_audio_backend(std::shared_ptr<AudioBackend> backend) { audio_ = std::move(backend); }
    void set_dispatcher(Dispatcher* dispatcher) { dispatcher_ = dispatcher; }
    void set_dictation(Dictation* dictation) { dictation_ = dictation; }

    // The main window: 1000x700, at least 780x540, centred, hidden until
    // shown; closing it hides it.
    Result<void> create_main_window();
    // The HUD: 560x150, never focused, no taskbar entry, above other windows,
    // transparent, mouse events pass through. Hidden.
    Result<void> create_hud_window();
    // The review panel: 640x330, like the HUD but it takes the mouse. Hidden.
    Result<void> create_review_window();

    // The native window of a label (an X11 window id), 0 when there is none.
    unsigned long native_window(std::string_view label) const;
    // The GTK window of a label; nullptr when there is none. Main thread.
    GtkWidget* page_widget(std::string_view label) const;

private:
    struct PageWindow;
    struct Delivery {
        std::optional<std::string> window;  // none: every window
        std::string script;
    };

    Result<PageWindow*> create_page_window(const std::string& label, GtkWidget* window);
    void on_page_message(PageWindow& page, const std::string& text);
    void set_theme(int theme);
    void push_delivery(Delivery delivery);
    void drain_deliveries();

    AppState* state_ = nullptr;
    Dispatcher* dispatcher_ = nullptr;
    Dictation* dictation_ = nullptr;
    std::shared_ptr<AudioBackend> audio_;
    WebKitWebContext* context_ = nullptr;
    std::vector<std::unique_ptr<PageWindow>> windows_;  // main thread only
    int initial_prefer_dark_ = 0;

    mutable std::mutex labels_mutex_;
    std::vector<std::string> labels_;  // the windows that exist, for emit()

    std::mutex queue_mutex_;
    std::deque<Delivery> queue_;
    bool drain_scheduled_ = false;
};

}  // namespace vornask
