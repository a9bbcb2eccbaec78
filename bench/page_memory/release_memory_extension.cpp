// Loaded into the pages' web process by the page memory benchmark only: on
// the benchmark's word the engine gives back what it holds lazily, as its
// memory-pressure settings make it do when the process grows past their
// thresholds, but at once instead of at the next poll:
//   "gentle":   past the conservative threshold: caches trimmed and a
//               collection of the JavaScript heap;
//   "critical": past the strict threshold: caches dropped, compiled code
//               thrown away, a full collection, free memory handed back to
//               the system.
// "census" answers with what lives in the JavaScript heap after a full
// collection.
#include <cstring>
#include <string>

#include "platform/gtk/web_process/module.h"

// JavaScriptCore's own, exported but left out of its installed headers.
extern "C" JSObjectRef JSGetMemoryUsageStatistics(JSContextRef);

namespace {

using namespace vornask::web_process;

// After a full collection, the JavaScript heap's statistics as JSON text:
// how many objects are alive, of which kinds, and the heap's size.
std::string census(WebKitWebPage* page) {
    JSGlobalContextRef context = page_context(page);
    if (!collect_garbage(context)) return "";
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
    listen_to_pages(extension, on_message);
}
