#pragma once
// For modules loaded into the pages' web process (the program's own and the
// page memory benchmark's): the engine's ways to give back at once what it
// otherwise keeps until the process nears its memory-pressure thresholds,
// and the hook that hands such a module the messages its pages receive.
// The engine has no public entry for its full collection or its
// memory-pressure handler, so both are looked up by name in JavaScriptCore's
// library, where the engine keeps them; each call says whether it found them.
#include <dlfcn.h>

#include <JavaScriptCore/JavaScript.h>
#include <webkit2/webkit-web-extension.h>

namespace vornask::web_process {

inline void* engine_symbol(const char* name) {
    static void* library = dlopen("libjavascriptcoregtk-4.1.so.0", RTLD_NOW | RTLD_NOLOAD);
    return library ? dlsym(library, name) : nullptr;
}

// The page's JavaScript context; null before it has one.
inline JSGlobalContextRef page_context(WebKitWebPage* page) {
    G_GNUC_BEGIN_IGNORE_DEPRECATIONS
    return webkit_frame_get_javascript_global_context(webkit_web_page_get_main_frame(page));
    G_GNUC_END_IGNORE_DEPRECATIONS
}

// JavaScriptCore's own full collection, exported but left out of its
// installed headers; the public JSGarbageCollect only hints at one.
inline bool collect_garbage(JSContextRef context) {
    using Collect = void (*)(JSContextRef);
    auto collect = reinterpret_cast<Collect>(engine_symbol("JSSynchronousGarbageCollectForDebugging"));
    if (!collect || !context) return false;
    collect(context);
    return true;
}

// WTF::MemoryPressureHandler::singleton().releaseMemory(critical, Synchronous::Yes).
// The critical level also throws away compiled code and hands free memory
// back to the system; the gentle one trims caches.
inline bool release_memory(bool critical) {
    using Singleton = void* (*)();
    using Release = void (*)(void* handler, bool critical, bool synchronous);
    auto singleton = reinterpret_cast<Singleton>(engine_symbol("_ZN3WTF21MemoryPressureHandler9singletonEv"));
    auto release = reinterpret_cast<Release>(
        engine_symbol("_ZN3WTF21MemoryPressureHandler13releaseMemoryENS_8CriticalENS_11SynchronousE"));
    if (!singleton || !release) return false;
    release(singleton(), critical, true);
    return true;
}

using PageMessageHandler = gboolean (*)(WebKitWebPage* page, WebKitUserMessage* message, gpointer);

// Hands `handler` every message each page of the process receives; to be
// called from the module's webkit_web_extension_initialize.
inline void listen_to_pages(WebKitWebExtension* extension, PageMessageHandler handler) {
    g_signal_connect(extension, "page-created",
                     G_CALLBACK(+[](WebKitWebExtension*, WebKitWebPage* page, gpointer handler) {
                         g_signal_connect(page, "user-message-received", G_CALLBACK(handler), nullptr);
                     }),
                     reinterpret_cast<gpointer>(handler));
}

}  // namespace vornask::web_process
