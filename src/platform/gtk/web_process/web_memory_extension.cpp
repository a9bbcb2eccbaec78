// Loaded by the pages' web processes, never by the program: the engine finds
// it in the folder beside its own module (web_engine.h). When the program
// asks (once the HUD has been down a while), it has the engine give back at
// once what it otherwise keeps until the process nears its memory-pressure
// thresholds: the JavaScript heap's garbage, by a full collection, then the
// engine's caches and its allocator's free memory, by the gentle level of
// its memory-pressure handler. The critical level would also throw away the
// pages' compiled code, which the next dictation's events would then compile
// again. What the engine lacks is left undone, and the reply says what was
// done.
#include <cstring>
#include <string>

#include "platform/gtk/web_engine.h"
#include "platform/gtk/web_process/module.h"

namespace {

using namespace vornask::web_process;

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), vornask::kReleaseMemoryMessage) != 0) return FALSE;
    std::string done;
    if (collect_garbage(page_context(page))) done = "collected";
    if (release_memory(false)) done += done.empty() ? "released" : "+released";
    webkit_user_message_send_reply(message, webkit_user_message_new(done.empty() ? "none" : done.c_str(), nullptr));
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    listen_to_pages(extension, on_message);
}
