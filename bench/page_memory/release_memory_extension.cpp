// Loaded into the pages' web process by the page memory benchmark only: on
// the benchmark's word the engine gives back what it holds lazily, as its
// memory-pressure settings make it do when the process grows past their
// thresholds, but at once instead of at the next poll:
//   "gentle":   past the conservative threshold: caches trimmed and a
//               collection of the JavaScript heap;
//   "critical": past the strict threshold: caches dropped, compiled code
//               thrown away, a full collection, free memory handed back to
//               the system.
// The engine has no public entry for either, so its handler is looked up by
// name in JavaScriptCore's library, where the engine keeps it.
#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

// JavaScriptCore's own, exported but left out of its installed headers.
extern "C" void JSSynchronousGarbageCollectForDebugging(JSContextRef);
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

void* engine_symbol(const char* name) {
    static void* library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? dlsym(library, name) : nullptr;
}

// WTF::MemoryPressureHandler::singleton().releaseMemory(critical, Synchronous::Yes)
bool release_memory(bool critical) {
    using Singleton = void* (*)();
    using Release = void (*)(void* handler, bool critical, bool synchronous);
    auto singleton = reinterpret_cast<Singleton>(engine_symbol("_ZN3WTF21MemoryPressureHandler9singletonEv"));
    auto release = reinterpret_cast<Release>(
        engine_symbol("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    if (!singleton || !release) return false;
    release(singleton(), critical, true);
    return true;
}

// After a full collection, the JavaScript heap's statistics as JSON text:
// how many objects are alive, of which kinds, and the heap's size.
std::string census(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) return "";
    JSSynchronousGarbageCollectForDebugging(context);
    JSStringRef json = JSValueCreateJSONString(context, JSGetMemoryUsageStatistics(context), 0, nullptr);
    if (!json) return "";
    std::string text(JSStringGetMaximumUTF8CStringSize(json), '\0');
    text.resize(JSStringGetUTF8CString(json, text.data(), text.size()) - 1);
    JSStringRelease(json);
    return text;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    const char* name = webkit_user_message_get_name(message);
    if (std::strcmp(name, "census") == 0) {
        const std::string text = census(page);
        webkit_user_message_send_reply(message, webkit_user_message_new("census", g_variant_new_string(text.c_str())));
        return TRUE;
    }
    bool done = false;
    if (std::strcmp(name, "gentle") == 0) done = release_memory(false);
    else if (std::strcmp(name, "critical") == 0) done = release_memory(true);
    else return FALSE;
    webkit_user_message_send_reply(message, webkit_user_message_new(done ? "done" : "unavailable", nullptr));
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    g_signal_connect(extension, "page-created",
                     G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer) {
                         g_signal_connect(page, "user-message-received", G_CALLBACK(on_message), nullptr);
                     }),
                     nullptr);
}
