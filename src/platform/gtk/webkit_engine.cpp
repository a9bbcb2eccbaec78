// The web engine's module: WebKitGTK behind the desktop's WebEngine. Built as
// a library of its own, loaded when the first page is wanted (web_engine.h).
#include <dlfcn.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <memory>
#include <thread>

#include "platform/gtk/lean_web_engine.h"
#include "platform/gtk/web_engine.h"

namespace vornask {

namespace {

constexpr const char* kScheme = "vornask";
constexpr std::string_view kPageOrigin = "vornask://app";

// Answers a request for vornask://app/<path> from the embedded table.
void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
    const PageFiles& files = *static_cast<const PageFiles*>(data);
    std::optional<PageFile> asset;
    const char* uri = webkit_uri_scheme_request_get_uri(request);
    if (GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_NONE, nullptr)) {
        const char* host = g_uri_get_host(parsed);
        if (host && std::string_view(host) == "app") asset = files(g_uri_get_path(parsed));
        g_uri_unref(parsed);
    }
    int status = 200;
    const char* reason = "OK";
    std::string type;
    auto* body = new std::string;
    if (asset) {
        type = std::move(asset->content_type);
        *body = std::move(asset->body);
    } else {
        status = 404;
        reason = "Not Found";
        type = "text/plain";
    }
    GBytes* bytes = g_bytes_new_with_free_func(body->data(), body->size(),
                                               [](gpointer p) { delete static_cast<std::string*>(p); },
                                               body);
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(g_bytes_get_size(bytes)));
    webkit_uri_scheme_response_set_status(response, status, reason);
    webkit_uri_scheme_response_set_content_type(response, type.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
}

// The web processes load the modules in kWebExtensionFolder beside this
// module: in the build tree and in the installed tree alike, wherever the
// program was put. Without the folder they run without them.
void set_web_extension_folder(WebKitWebContext* context) {
    Dl_info self{};
    if (!dladdr(reinterpret_cast<const void*>(&set_web_extension_folder), &self) || !self.dli_fname) return;
    gchar* folder = g_path_get_dirname(self.dli_fname);
    gchar* extensions = g_build_filename(folder, kWebExtensionFolder, nullptr);
    webkit_web_context_set_web_extensions_directory(context, extensions);
    g_free(extensions);
    g_free(folder);
}

// Only the embedded page may be shown; no reloads, no new windows.
gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                       gpointer) {
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    bool ours = uri && g_str_has_prefix(uri, "vornask://app/");
    if (!ours || webkit_navigation_action_get_navigation_type(action) == WEBKIT_NAVIGATION_TYPE_RELOAD) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    return FALSE;
}

gboolean on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*, WebKitHitTestResult*,
                         gpointer) {
#ifdef NDEBUG
    (void)menu;
    return TRUE;  // no browser menu in the program
#else
    // Development builds keep only the way to the inspector.
    for (GList* item = webkit_context_menu_get_items(menu); item;) {
        GList* next = item->next;
        auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
        if (webkit_context_menu_item_get_stock_action(entry) != WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT)
            webkit_context_menu_remove(menu, entry);
        item = next;
    }
    return webkit_context_menu_get_n_items(menu) == 0;
#endif
}

// The view's events, shared by its signal handlers and freed with the last.
using SharedEvents = std::shared_ptr<PageViewEvents>;

template <typename Handler>
void connect_events(gpointer instance, const char* signal, Handler handler, const SharedEvents& events) {
    g_signal_connect_data(instance, signal, G_CALLBACK(handler), new SharedEvents(events),
                          [](gpointer data, GClosure*) { delete static_cast<SharedEvents*>(data); },
                          GConnectFlags(0));
}

class WebKitPageView final : public PageView {
public:
    // Holds a reference of its own, so the view outlives a window destroyed
    // under it.
    WebKitPageView(WebKitWebView* view, std::string_view page)
        : view_(WEBKIT_WEB_VIEW(g_object_ref(view))), uri_(std::string(kPageOrigin) + std::string(page)) {}
    ~WebKitPageView() override { g_object_unref(view_); }
    WebKitPageView(const WebKitPageView&) = delete;
    WebKitPageView& operator=(const WebKitPageView&) = delete;

    void load() override { webkit_web_view_load_uri(view_, uri_.c_str()); }

    void call(const PageCall& call) override {
        GVariantBuilder builder;
        g_variant_builder_init(&builder, G_VARIANT_TYPE_VARDICT);
        for (const auto& [name, value] : call.arguments)
            g_variant_builder_add(&builder, "{sv}", name, g_variant_new_string(value.c_str()));
        // Held here, whether or not the engine takes the floating reference.
        GVariant* arguments = g_variant_ref_sink(g_variant_builder_end(&builder));
        webkit_web_view_call_async_javascript_function(view_, call.body, -1, arguments, nullptr, nullptr, nullptr,
                                                       nullptr, nullptr);
        g_variant_unref(arguments);
    }

    void set_ground(bool clear) override {
        GdkRGBA ground{0, 0, 0, clear ? 0.0 : 1.0};
        webkit_web_view_set_background_color(view_, &ground);
    }

    void release_memory(std::function<void(Result<PageMemoryRelease>)> done) override {
        using Done = std::function<void(Result<PageMemoryRelease>)>;
        webkit_web_view_send_message_to_page(
            view_, webkit_user_message_new(kReleaseMemoryMessage, nullptr), nullptr,
            +[](GObject* view, GAsyncResult* result, gpointer data) {
                std::unique_ptr<Done> done(static_cast<Done*>(data));
                GError* error = nullptr;
                WebKitUserMessage* reply =
                    webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(view), result, &error);
                if (!reply) {
                    std::string why = error ? error->message : "no reply";
                    if (error) g_error_free(error);
                    (*done)(fail(std::move(why)));
                    return;
                }
                // The extension names what it did in its reply's name, and
                // gives what the process kept as its parameter.
                PageMemoryRelease release{webkit_user_message_get_name(reply), std::nullopt};
                if (GVariant* kept = webkit_user_message_get_parameters(reply);
                    kept && g_variant_is_of_type(kept, G_VARIANT_TYPE_UINT64))
                    release.kept_kib = g_variant_get_uint64(kept);
                g_object_unref(reply);
                if (release.done == "none") (*done)(fail("网页引擎里找不到所需的函数"));
                else (*done)(std::move(release));
            },
            new Done(std::move(done)));
    }

    void renew_process() override { webkit_web_view_terminate_web_process(view_); }

    WebKitWebView* view() const { return view_; }

private:
    WebKitWebView* view_;
    std::string uri_;
};

class WebKitEngine final : public WebEngine {
public:
    explicit WebKitEngine(WebEngineHost host)
        : files_(std::move(host.files)), start_thread_(std::move(host.start_thread)) {}

    Result<std::unique_ptr<PageView>> open_view(GtkWidget* window, PageViewOptions options,
                                                PageViewEvents page_events) override {
        auto events = std::make_shared<PageViewEvents>(std::move(page_events));
        WebKitUserContentManager* content = webkit_user_content_manager_new();
        WebKitUserScript* script = webkit_user_script_new(
            options.info_script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
            WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
        webkit_user_content_manager_add_script(content, script);
        webkit_user_script_unref(script);
        connect_events(content, "script-message-received::vornask",
                       +[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer data) {
                           const PageViewEvents& events = **static_cast<SharedEvents*>(data);
                           G_GNUC_BEGIN_IGNORE_DEPRECATIONS
                           JSCValue* value = webkit_javascript_result_get_js_value(result);
                           G_GNUC_END_IGNORE_DEPRECATIONS
                           if (!jsc_value_is_string(value)) {
                               events.message(std::nullopt);
                               return;
                           }
                           char* text = jsc_value_to_string(value);
                           std::string message = text ? text : "";
                           g_free(text);
                           events.message(std::move(message));
                       },
                       events);
        if (!webkit_user_content_manager_register_script_message_handler(content, "vornask")) {
            g_object_unref(content);
            return fail("cannot register the page's message handler");
        }

        // All pages share one web process: a tray program need not carry
        // three copies of the engine. A related view brings its context
        // along, and WebKit refuses to be given both.
        WebKitWebView* related =
            options.related ? static_cast<WebKitPageView*>(options.related)->view() : nullptr;
        if (!related && !context_) {
            context_ = new_lean_web_context();
            set_web_extension_folder(context_);
            webkit_web_context_register_uri_scheme(context_, kScheme, serve_asset, &files_, nullptr);
            WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
            webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
            webkit_security_manager_register_uri_scheme_as_cors_enabled(security, kScheme);
            start_script_engine_warm_up();
        }
        auto* view = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW,
                                                            "user-content-manager", content,
                                                            "related-view", related, nullptr)
                                             : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                                            "user-content-manager", content, nullptr));
        g_object_unref(content);

        WebKitSettings* settings = webkit_web_view_get_settings(view);
#ifdef NDEBUG
        webkit_settings_set_enable_developer_extras(settings, FALSE);
#else
        webkit_settings_set_enable_developer_extras(settings, TRUE);
#endif
        webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
        webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
        apply_lean_settings(settings);
        // Decided before the page loads, as a page asked to change how it is
        // drawn restarts its process.
        if (options.accelerated)
            webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_ALWAYS);

        g_signal_connect(view, "decide-policy", G_CALLBACK(decide_policy), nullptr);
        g_signal_connect(view, "context-menu", G_CALLBACK(on_context_menu), nullptr);
        connect_events(view, "web-process-terminated",
                       +[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
                           (*static_cast<SharedEvents*>(data))
                               ->process_gone(reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API ? ProcessEnd::asked
                                                                                           : ProcessEnd::unasked);
                       },
                       events);
        // Files dropped on a window are neither opened nor handed to the page.
        gtk_drag_dest_unset(GTK_WIDGET(view));

        gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
        gtk_widget_show(GTK_WIDGET(view));
        return std::unique_ptr<PageView>(std::make_unique<WebKitPageView>(view, options.page));
    }

    ~WebKitEngine() override {
        if (warm_up_.joinable()) warm_up_.join();
    }

private:
    // WebKit reads each message a page sends through JavaScriptCore, which it
    // starts in this process for the first one: about 15 ms of the UI thread,
    // mostly the engine's one-time set-up, while the window waits for the
    // answer to that first message. Done here on a thread of its own, while
    // the web process is still starting, the UI thread later pays only for a
    // context of its own (about 3 ms). Each thread may have its own machine.
    void start_script_engine_warm_up() {
        // Without a thread the first message pays for the set-up, as it would anyway.
        if (auto started = start_thread_("js-warm-up", [] { g_object_unref(jsc_context_new()); }))
            warm_up_ = std::move(*started);
    }

    PageFiles files_;
    StartEngineThread start_thread_;
    std::thread warm_up_;
    // Made with the first view.
    WebKitWebContext* context_ = nullptr;
};

}  // namespace

}  // namespace vornask

// The one name the module exports.
extern "C" __attribute__((visibility("default"))) vornask::WebEngine* vornask_new_web_engine(
    vornask::WebEngineHost* host) {
    return new vornask::WebKitEngine(std::move(*host));
}
