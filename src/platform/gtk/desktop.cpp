#include "platform/gtk/desktop.h"

#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <deque>
#include <string_view>
#include <unistd.h>
#include <utility>

#include "core/log.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/window_shape.h"

namespace vornask {

struct GtkDesktop::PageWindow {
    GtkDesktop* desktop = nullptr;
    std::string label;
    GtkWidget* window = nullptr;
    std::unique_ptr<PageView> view;
    // What the page draws on, as it last reported; none until it reports.
    std::optional<std::vector<ShapeRect>> shape;
    // Whether its page has been asked for; a page waits until it is wanted.
    bool loaded = false;
    // A floating window, see-through around what its page draws.
    bool transparent = false;
    // Whether its page is drawn in compositing mode, which is fixed when the
    // view is made (see set_page_ground).
    bool drawn_composited = false;
    // Whether the page is listening for events. An event sent before that
    // would find no listener, so it is held, in order, until the page says
    // it listens. Main thread.
    bool listening = false;
    std::deque<PageCall> held;
};

namespace {

using PageRef = std::weak_ptr<GtkDesktop::PageWindow>;

// Connects a handler that is handed the page while it exists, and is not
// called once the page is gone.
template <typename Handler>
void connect_page(gpointer instance, const char* signal, Handler handler,
                  const std::shared_ptr<GtkDesktop::PageWindow>& page) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new PageRef(page),
                          [](gpointer data, GClosure*) { delete static_cast<PageRef*>(data); },
                          GConnectFlags(0));
}

gboolean hide_on_close(GtkWidget* window, GdkEvent*, gpointer) {
    gtk_widget_hide(window);
    return TRUE;
}

// The window of a page that floats over the user's work: no frame, a fixed
// size, always on top and left out of the task bar and the pager.
GtkWidget* new_floating_window(const char* title) {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
    gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
    gtk_window_set_keep_above(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window), TRUE);
    gtk_window_set_skip_pager_hint(GTK_WINDOW(window), TRUE);
    return window;
}

bool composited(GtkWidget* window) { return gdk_screen_is_composited(gtk_widget_get_screen(window)); }

// The engine draws every page by the CPU while this is set to anything but
// "0", whatever a view asks for.
bool compositing_disabled() {
    const char* value = g_getenv("WEBKIT_DISABLE_COMPOSITING_MODE");
    return value && std::string_view(value) != "0";
}

// Whether the window can show its page's clear parts as clear: only with a
// compositor, and only for a page drawn in compositing mode.
bool see_through(const GtkDesktop::PageWindow& page) { return page.drawn_composited && composited(page.window); }

// The engine's page drawn by the CPU outside compositing mode blends each
// update over what its backing store held (WebKitGTK 2.50 paints the update
// with source-over although it asks for a copy): where the page is clear or
// see-through, an earlier capsule would stay visible behind and around the
// new one. Such a window is cut to the drawing (see apply_shape) and would
// show it over black anyway, so an opaque black ground changes nothing that
// is seen and makes every update replace what was there. A page drawn in
// compositing mode starts each frame from a clear one. How a page is drawn
// cannot change while it runs, so a compositor that starts later (one
// started at login after the program, say) leaves a page drawn by the CPU
// on its black ground, cut to its drawing.
void set_page_ground(const GtkDesktop::PageWindow& page) {
    if (page.view) page.view->set_ground(see_through(page));
}

// The main window shows the theme's window colour from the moment it is
// first mapped: the engine holds the window's first drawing back until its
// page has drawn, which at start-up takes about a tenth of a second, and a
// window without a ground of its own shows black (or whatever was behind
// it) meanwhile. The page draws on nearly the same colour. Only that first
// showing needs it: the page sets its theme once it has drawn, and the
// window then always has a drawing to show.
void set_bare_ground(GtkWidget* window) {
    GdkWindow* gdk = gtk_widget_get_window(window);
    GdkRGBA ground{};
    if (!gdk || !gtk_style_context_lookup_color(gtk_widget_get_style_context(window), "theme_bg_color", &ground))
        return;
    ground.alpha = 1.0;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    gdk_window_set_background_rgba(gdk, &ground);
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// Before the window is realized: its visual cannot change afterwards.
void make_transparent(GtkWidget* window) {
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(gtk_widget_get_screen(window)))
        gtk_widget_set_visual(window, visual);
    gtk_widget_set_app_paintable(window, TRUE);
}

// A transparent window that cannot show its page's clear parts as clear
// shows black there, so it is cut to what its page draws; one that can
// stays whole, for the shadows around the drawing.
void apply_shape(const GtkDesktop::PageWindow& page) {
    const auto& shape = page.shape;
    GdkWindow* gdk = gtk_widget_get_window(page.window);
    if (!gdk || !shape) return;
    if (see_through(page)) {
        gdk_window_shape_combine_region(gdk, nullptr, 0, 0);
        return;
    }
    cairo_region_t* region = cairo_region_create();
    for (const ShapeRect& rect : *shape) {
        for (const ShapeBox& box : rounded_rect_boxes(rect)) {
            cairo_rectangle_int_t r{box.x, box.y, box.width, box.height};
            cairo_region_union_rectangle(region, &r);
        }
    }
    gdk_window_shape_combine_region(gdk, region, 0, 0);
    cairo_region_destroy(region);
}

}  // namespace

void exit_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

GtkDesktop::GtkDesktop(UiThread& ui, PageFiles files, PageCommands commands)
    : ui_(ui), files_(std::move(files)), commands_(std::move(commands)) {
    // Without a compositor, a page composited through the GPU on a window with
    // an alpha channel paints nothing at all where no GL is to be had (Xvfb,
    // many virtual machines), so the pages are drawn by the CPU for this run;
    // the floating windows are cut to their drawing then anyway. Decided before
    // the engine starts: a page asked to change how it is drawn restarts its
    // process.
    GdkScreen* screen = gdk_screen_get_default();
    if (screen && !gdk_screen_is_composited(screen)) g_setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", FALSE);
    g_object_get(gtk_settings_get_default(), "gtk-application-prefer-dark-theme",
                 &initial_prefer_dark_, nullptr);
    // A compositor that starts or stops changes what a floating window must show.
    g_signal_connect(gdk_screen_get_default(), "composited-changed",
                     G_CALLBACK(+[](GdkScreen*, gpointer data) {
                         auto* desktop = static_cast<GtkDesktop*>(data);
                         std::vector<std::shared_ptr<PageWindow>> pages;
                         {
                             std::lock_guard lock(desktop->windows_mutex_);
                             pages = desktop->windows_;
                         }
                         for (const auto& page : pages) {
                             if (!page->transparent || !page->view) continue;
                             apply_shape(*page);
                             set_page_ground(*page);
                         }
                     }),
                     this);
}

GtkDesktop::~GtkDesktop() {
    if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
}

GtkDesktop::PageWindow& GtkDesktop::add_window(const std::string& label, GtkWidget* window,
                                               bool transparent) {
    auto page = std::make_shared<PageWindow>();
    page->desktop = this;
    page->label = label;
    page->window = window;
    page->transparent = transparent;
    if (transparent) make_transparent(window);

    // Closing hides every window; should one still be destroyed, nothing is
    // sent to its page afterwards.
    g_signal_connect(window, "delete-event", G_CALLBACK(hide_on_close), nullptr);
    connect_page(window, "destroy",
                 +[](GtkWidget*, gpointer data) {
                     if (auto page = static_cast<PageRef*>(data)->lock()) page->desktop->forget_window(*page);
                 },
                 page);

    PageWindow& added = *page;
    std::lock_guard lock(windows_mutex_);
    windows_.push_back(std::move(page));
    return added;
}

Result<void> GtkDesktop::open_page(const std::shared_ptr<PageWindow>& page) {
    if (!engine_) engine_ = TRY(load_web_engine(files_));
    PageViewOptions options;
    // The floating windows' page draws them without the main window's code.
    if (page->transparent) options.page = "/floating.html";
    options.info_script = window_info_script(page->label);
    {
        std::lock_guard lock(windows_mutex_);
        for (const auto& other : windows_)
            if (other->view) {
                options.related = other->view.get();
                break;
            }
    }
    // (See set_page_ground.)
    options.accelerated = page->transparent && composited(page->window) && !compositing_disabled();
    page->drawn_composited = options.accelerated;
    PageViewEvents events;
    events.message = [ref = PageRef(page)](std::optional<std::string> text) {
        auto page = ref.lock();
        if (!page) return;
        if (!text) {
            log_warn("页面发来的消息不是文本，已忽略");
            return;
        }
        page->desktop->on_page_message(*page, *text);
    };
    events.process_gone = [ref = PageRef(page), renewal = page_process_renewal_](ProcessEnd end) {
        // A page whose process ended would stay blank for good.
        auto page = ref.lock();
        if (!page || !page->view) return;
        if (end == ProcessEnd::unasked) log_warn("窗口 " + page->label + " 的页面进程已退出，重新加载");
        renewal->process_started();
        page->listening = false;
        page->view->load();
    };
    auto view = TRY(engine_->open_view(page->window, std::move(options), std::move(events)));
    {
        std::lock_guard lock(windows_mutex_);
        page->view = std::move(view);
    }
    if (page->transparent) set_page_ground(*page);
    return {};
}

bool GtkDesktop::wanted(const PageWindow& page) const {
    return page.transparent ? floating_pages_wanted_ : main_page_wanted_.load();
}

Result<void> GtkDesktop::open_pages() {
    std::vector<std::shared_ptr<PageWindow>> pages;
    {
        std::lock_guard lock(windows_mutex_);
        pages = windows_;
    }
    for (const auto& page : pages) {
        // A view, like its page, waits until wanted: the floating windows'
        // would only hold up the main page, and after a hidden start the
        // main window's waits for the window's first showing.
        if (page->view || !wanted(*page)) continue;
        if (auto opened = open_page(page); !opened) {
            if (page->label == "hud") return fail("创建浮窗失败：" + opened.error());
            if (page->label == "review") return fail("创建确认悬浮框失败：" + opened.error());
            return opened;
        }
    }
    load_wanted_pages();
    return {};
}

void GtkDesktop::load_wanted_pages() {
    std::vector<std::shared_ptr<PageWindow>> pages;
    {
        std::lock_guard lock(windows_mutex_);
        pages = windows_;
    }
    // The pages share one web process, so the floating windows' pages would
    // only slow the main page down; they load once it is up.
    for (const auto& page : pages) {
        if (!page->view || page->loaded || !wanted(*page)) continue;
        page->loaded = true;
        page->view->load();
    }
}

void GtkDesktop::forget_window(PageWindow& page) {
    std::lock_guard lock(windows_mutex_);
    std::erase_if(windows_, [&](const auto& p) { return p.get() == &page; });
}

Result<void> GtkDesktop::create_main_window() {
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "Vornask");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    GdkGeometry hints{};
    hints.min_width = 780;
    hints.min_height = 540;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
    add_window("main", window);
    gtk_widget_realize(window);
    set_bare_ground(window);
    return {};
}
Result<void> GtkDesktop::create_hud_window() {
    GtkWidget* window = new_floating_window("Vornask HUD");
    gtk_window_set_accept_focus(GTK_WINDOW(window), FALSE);
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    // The size is the window's own, so it is right before its page is there.
    gtk_widget_set_size_request(window, 560, 150);
    add_window("hud", window, true);
    gtk_widget_realize(window);
    // Clicks go to whatever lies beneath the capsule.
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(window, nothing);
    cairo_region_destroy(nothing);
    if (native_window("hud") == 0) return fail("创建浮窗失败：没有本地窗口");
    return {};
}

Result<void> GtkDesktop::create_review_window() {
    GtkWidget* window = new_floating_window("Vornask 确认");
    // Not focused when it appears; the user may click into it to edit.
    gtk_window_set_focus_on_map(GTK_WINDOW(window), FALSE);
    gtk_widget_set_size_request(window, 640, 330);
    add_window("review", window, true);
    gtk_widget_realize(window);
    if (native_window("review") == 0) return fail("创建确认悬浮框失败：没有本地窗口");
    return {};
}

void GtkDesktop::release_page_memory() {
    std::shared_ptr<PageWindow> asked_page;
    PageRef hud;
    std::vector<PageRef> pages;
    {
        std::lock_guard lock(windows_mutex_);
        for (const auto& page : windows_) {
            if (page->view && page->loaded && !asked_page) asked_page = page;
            if (page->label == "hud") hud = page;
            pages.emplace_back(page);
        }
    }
    // All pages share one web process, so one view's ask covers them all.
    if (!asked_page) return;
    // How long it took is how long a HUD shown meanwhile would have waited.
    const auto asked = std::chrono::steady_clock::now();
    asked_page->view->release_memory([asked, reports = page_memory_reports_, renewal = page_process_renewal_,
                                      asked_ref = PageRef(asked_page), hud,
                                      pages = std::move(pages)](Result<PageMemoryRelease> done) {
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
        auto said = done ? Result<std::string>(done->done) : Result<std::string>(fail(done.error()));
        if (auto line = reports->line(said, took)) log_info(*line);
        if (!done) return;
        const bool page_shown = std::ranges::any_of(pages, [](const PageRef& ref) {
            auto page = ref.lock();
            return page && gtk_widget_get_visible(page->window);
        });
        if (done->kept_kib && renewal->after_release(*done->kept_kib, page_shown)) {
            if (auto page = asked_ref.lock(); page && page->view) {
                log_info("网页进程交还内存后仍占用 " + std::to_string(*done->kept_kib / 1024) +
                         " MB，已在后台重新启动，页面随之重新加载");
                // From here events wait for the new pages, as at start-up,
                // instead of going to the process that is ending.
                for (const PageRef& ref : pages)
                    if (auto each = ref.lock()) each->listening = false;
                page->view->renew_process();
                return;
            }
        }
        // The engine threw away the fonts and glyphs no page shows; the HUD
        // page loads its own again now, so the next capsule does not make
        // the user wait for them.
        if (auto page = hud.lock(); page && page->view && page->listening)
            page->view->call(event_call(PageEvent::page_memory_released, "null"));
    });
}

GtkWidget* GtkDesktop::page_widget(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& page : windows_)
        if (page->label == label) return page->window;
    return nullptr;
}

unsigned long GtkDesktop::native_window(std::string_view label) const {
    std::lock_guard lock(windows_mutex_);
    for (const auto& page : windows_) {
        if (page->label != label) continue;
        GdkWindow* gdk = gtk_widget_get_window(page->window);
        if (gdk && GDK_IS_X11_WINDOW(gdk)) return gdk_x11_window_get_xid(gdk);
    }
    return 0;
}

void GtkDesktop::set_default_icon(std::span<const unsigned char> png) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_mime_type("image/png", nullptr);
    if (!loader) return;
    if (gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
        if (GdkPixbuf* icon = gdk_pixbuf_loader_get_pixbuf(loader)) gtk_window_set_default_icon(icon);
    } else {
        gdk_pixbuf_loader_close(loader, nullptr);
        log_warn("无法加载程序图标");
    }
    g_object_unref(loader);
}

void GtkDesktop::load_floating_pages() {
    ui_.post([this] {
        floating_pages_wanted_ = true;
        if (auto opened = open_pages(); !opened) log_error(opened.error());
    });
}

void GtkDesktop::show_main_window() {
    std::weak_ptr<PageWindow> main;
    {
        std::lock_guard lock(windows_mutex_);
        for (const auto& page : windows_)
            if (page->label == "main") main = page;
    }
    ui_.post_to<PageWindow>(main, [this](PageWindow& page) {
        if (!main_page_wanted_) {
            main_page_wanted_ = true;
            if (auto opened = open_pages(); !opened) log_error(opened.error());
        }
        GtkWindow* window = GTK_WINDOW(page.window);
        // A window manager honours a focus request stamped with the X
        // server's current time; without one it may refuse. The map carries
        // the time too, as a window manager judges a new window by it.
        gtk_widget_realize(page.window);
        guint32 stamp = GDK_CURRENT_TIME;
        GdkWindow* gdk = gtk_widget_get_window(page.window);
        if (gdk && GDK_IS_X11_WINDOW(gdk)) {
            stamp = gdk_x11_get_server_time(gdk);
            gdk_x11_window_set_user_time(gdk, stamp);
        }
        gtk_widget_show(page.window);
        gtk_window_deiconify(window);
        gtk_window_present_with_time(window, stamp);
    });
}

Result<void> GtkDesktop::emit(PageEvent event, std::string payload_json,
                              std::optional<std::string> window) {
    if (window) {
        std::lock_guard lock(windows_mutex_);
        const auto page = std::ranges::find_if(windows_, [&](const auto& p) { return p->label == *window; });
        if (page == windows_.end()) return fail("没有名为 " + *window + " 的窗口");
        // A page that is not coming has nothing to answer: after a hidden
        // start the main window's page waits for the window's first showing.
        // The floating windows' pages always come, so what is sent to them
        // waits for them.
        if (!(*page)->transparent && !main_page_wanted_) return fail("窗口 " + *window + " 的页面还没有打开");
    }
    deliver(window, event_call(event, payload_json), Script::event);
    return {};
}

void GtkDesktop::on_page_message(PageWindow& page, const std::string& text) {
    auto message = parse_page_message(text);
    if (!message) {
        log_warn(page_message_warning(message.error()));
        return;
    }
    Responder respond = [this, label = page.label, id = message->id](CommandAnswer answer) {
        deliver(label, resolve_call(id, answer), Script::answer);
    };
    if (message->refusal) {
        log_warn(message->refusal->warning);
        respond(CommandAnswer::reject(message->refusal->answer));
        return;
    }
    if (auto window_command = read_window_command(message->command, message->args)) {
        if (!*window_command) {
            respond(CommandAnswer::reject(std::move(window_command->error())));
            return;
        }
        std::visit([&](auto& args) { answer_window_command(page, std::move(args)); }, **window_command);
        respond(CommandAnswer::resolve("null"));
        return;
    }
    commands_(Invocation{std::move(message->command), std::move(message->args), page.label,
                         std::move(respond)});
}

void GtkDesktop::answer_window_command(PageWindow&, SetThemeArgs args) {
    // GTK has one dark preference for the whole program; only the main page
    // ever asks for a theme.
    gboolean dark = initial_prefer_dark_;
    if (args.theme == WindowTheme::light) dark = FALSE;
    if (args.theme == WindowTheme::dark) dark = TRUE;
    // Setting it, even to what it already is, makes GTK reload its theme,
    // which holds this thread up for about 20 ms while the main page starts.
    GtkSettings* gtk = gtk_settings_get_default();
    gboolean current = FALSE;
    g_object_get(gtk, "gtk-application-prefer-dark-theme", &current, nullptr);
    if (!current == !dark) return;
    g_object_set(gtk, "gtk-application-prefer-dark-theme", dark, nullptr);
}

void GtkDesktop::answer_window_command(PageWindow& page, SetShapeArgs args) {
    page.shape = std::move(args.rects);
    apply_shape(page);
}

void GtkDesktop::answer_window_command(PageWindow& page, PageReadyArgs) {
    page.listening = true;
    for (const PageCall& call : page.held) page.view->call(call);
    page.held.clear();
}

void GtkDesktop::deliver(const std::optional<std::string>& label, PageCall call, Script kind) {
    std::vector<std::weak_ptr<PageWindow>> targets;
    {
        std::lock_guard lock(windows_mutex_);
        for (const auto& page : windows_)
            if (!label || page->label == *label) targets.push_back(page);
    }
    // One door for every call, so the calls made in one view run in the
    // order they were made.
    for (auto& target : targets) {
        ui_.post_to<PageWindow>(std::move(target), [call, kind](PageWindow& page) {
            if (page.listening || kind == Script::answer) {
                page.view->call(call);
                return;
            }
            if (page.held.size() == kMaxHeldEvents) page.held.pop_front();
            page.held.push_back(call);
        });
    }
}

}  // namespace vornask
