#pragma once
// The desktop program's windows on GTK 3: three windows showing the embedded
// page through the web engine (web_engine.h), the bridge between the pages
// and the commands, and the ordered delivery of events and answers to the
// pages.
//
// GTK lives on the main thread. Every other thread reaches it through the
// UI thread's door; nothing here waits for the main thread.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "commands/invocation.h"
#include "core/event_sink.h"
#include "core/result.h"
#include "core/ui_thread.h"
#include "platform/gtk/page_memory_reports.h"
#include "platform/gtk/page_process_renewal.h"
#include "platform/gtk/web_engine.h"
#include "platform/gtk/window_commands.h"

typedef struct _GtkWidget GtkWidget;

namespace vornask {

// Flushes what the program wrote and ends the process with `code` without
// running static destructors: detached threads may still be running.
[[noreturn]] void exit_process(int code);

// Takes every page command but the shell's own, and answers it.
using PageCommands = std::function<void(Invocation)>;

class GtkDesktop final : public EventSink {
public:
    GtkDesktop(UiThread& ui, PageFiles files, PageCommands commands);
    ~GtkDesktop() override;
    GtkDesktop(const GtkDesktop&) = delete;
    GtkDesktop& operator=(const GtkDesktop&) = delete;

    // EventSink: any thread; fails when no window has the label.
    Result<void> emit(PageEvent event, std::string payload_json,
                      std::optional<std::string> window) override;

    // Shows the main window, restores it from minimised and focuses it.
    // Any thread.
    void show_main_window();

    // The main window: 1000x700, at least 780x540, centred, hidden until
    // shown. The HUD: 560x150, never focused, no taskbar entry, above other
    // windows, transparent, mouse events pass through. The review panel:
    // 640x330, like the HUD but it takes the mouse. Closing any of them
    // hides it. The windows come without their pages, so what needs only
    // the windows (their native handles, the HUD's place) need not wait for
    // the web engine; open_pages gives them their pages.
    Result<void> create_main_window();
    Result<void> create_hud_window();
    Result<void> create_review_window();
    // Starts the web engine and gives each window whose page is wanted its
    // page view and page. Main thread.
    Result<void> open_pages();
    // The main window's page is wanted from here on: a start that shows the
    // window wants it at once; after a hidden start it loads at the window's
    // first showing, so a program that lives in the tray does not carry the
    // largest page. Main thread.
    void want_main_page() { main_page_wanted_ = true; }
    // The icon of every window (a PNG image). Main thread.
    void set_default_icon(std::span<const unsigned char> png);
    // The floating windows' pages are not loaded with the main page: they
    // share its web process and would delay it. This loads them, once,
    // opening their views if that has not been done; any thread.
    void load_floating_pages();

    // Asks the pages' web process to give back the memory its engine keeps
    // lazily (PageView::release_memory); nothing when no page is loaded.
    // Once it has, the HUD page hears "page-memory-released". Main thread.
    void release_page_memory();

    // The native window of a label (an X11 window id), 0 when there is none.
    // Main thread.
    unsigned long native_window(std::string_view label) const;
    // The GTK window of a label; nullptr when there is none. Main thread.
    GtkWidget* page_widget(std::string_view label) const;

    // A window with its page; the desktop's own business.
    struct PageWindow;

private:

    // A transparent page shows only what it draws; the rest of its window is clear.
    PageWindow& add_window(const std::string& label, GtkWidget* window, bool transparent = false);
    // The window's page view; the main window's page loads at once, the
    // floating windows' once they are wanted.
    Result<void> open_page(const std::shared_ptr<PageWindow>& page);
    // Main thread.
    bool wanted(const PageWindow& page) const;
    void load_wanted_pages();
    void forget_window(PageWindow& page);
    void on_page_message(PageWindow& page, const std::string& text);
    // What a page asks of its own window (window_commands.h). Main thread.
    void answer_window_command(PageWindow& page, SetThemeArgs args);
    void answer_window_command(PageWindow& page, SetShapeArgs args);
    void answer_window_command(PageWindow& page, PageReadyArgs args);
    // Makes `call` in the page of `label`, or of every window; a window
    // that is gone by the call's turn is skipped. An event waits for a
    // page that does not listen yet; an answer never needs to, since the
    // page set up its answer handler before it could ask anything.
    enum class Script { event, answer };
    void deliver(const std::optional<std::string>& label, PageCall call, Script kind);

    UiThread& ui_;
    PageFiles files_;
    PageCommands commands_;
    // Loaded with the first page view. Main thread.
    std::unique_ptr<WebEngine> engine_;
    int initial_prefer_dark_ = 0;
    // Whether the main window's and the floating windows' pages may load.
    // Set on the main thread; the first is also read by emit, on any thread.
    std::atomic<bool> main_page_wanted_{false};
    bool floating_pages_wanted_ = false;

    // Shared with the answers to the asks, which may come after the desktop
    // is gone. Main thread.
    std::shared_ptr<PageMemoryReports> page_memory_reports_ = std::make_shared<PageMemoryReports>();
    std::shared_ptr<PageProcessRenewal> page_process_renewal_ = std::make_shared<PageProcessRenewal>();

    // The windows that exist. Changed on the main thread; read by any.
    mutable std::mutex windows_mutex_;
    std::vector<std::shared_ptr<PageWindow>> windows_;
};

}  // namespace vornask
