// Loaded by the pages' web processes, never by the program: the engine finds
// it in the folder beside its own module (web_engine.h). When the program
// asks (once the HUD has been down a while), it has the engine give back at
// once what it otherwise keeps until the process nears its memory-pressure
// thresholds: the JavaScript heap's garbage, by a full collection, then the
// engine's caches and its allocator's free memory, by the gentle level of
// its memory-pressure handler. The critical level would also throw away the
// pages' compiled code, which the next dictation's events would then compile
// again. The engine has no public entry for either, so both are looked up by
// name in JavaScriptCore's library, where the engine keeps them; what is not
// found is left undone, and the reply says what was done.
#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

#include <cstring>
#include <string>

#include "platform/gtk/web_engine.h"

namespace {

void* engine_symbol(const char* name) {
    static void* library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? dlsym(library, name) : nullptr;
}

// JavaScriptCore's own full collection, exported but left out of its
// installed headers; the public JSGarbageCollect only hints at one.
bool collect_garbage(WebKitWebPage* page) {
    using Collect = void (*)(JSContextRef);
    auto collect = reinterpret_cast<Collect>(engine_symbol("JSSynchronousGarbageCollectForDebugging"));
    if (!collect) return false;
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    JSGlobalContextRef context = webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
    if (!context) return false;
    collect(context);
    return true;
}

// WTF::MemoryPressureHandler::singleton().releaseMemory(Critical::No, Synchronous::Yes)
bool release_gently() {
    using Singleton = void* (*)();
    using Release = void (*)(void* handler, bool critical, bool synchronous);
    auto singleton = reinterpret_cast<Singleton>(engine_symbol("_ZN3WTF21MemoryPressureHandler9singletonEv"));
    auto release = reinterpret_cast<Release>(
        engine_symbol("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    if (!singleton || !release) return false;
    release(singleton(), false, true);
    return true;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), vornask::kReleaseMemoryMessage) != 0) return FALSE;
    std::string done;
    if (collect_garbage(page)) done = "collected";
    if (release_gently()) done += done.empty() ? "released" : "+released";
    webkit_user_message_send_reply(message, webkit_user_message_new(done.empty() ? "none" : done.c_str(), nullptr));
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
