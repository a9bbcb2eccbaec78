// Loaded by the pages' web processes, never by the program: the engine finds
// it in the folder beside its own module (web_engine.h). When the program
// asks (once the HUD has been down a while), it has the engine give back at
// once what it otherwise keeps until the process nears its memory-pressure
// thresholds: the JavaScript heap's garbage, by a full collection, then the
// engine's caches and its allocator's free memory, by the gentle level of
// its memory-pressure handler. The critical level would also throw away the
// pages' compiled code, which the next dictation's events would then compile
// again. What the engine lacks is left undone, and the reply says what was
// done, and how much anonymous memory the process holds after it.
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "platform/gtk/web_engine.h"
#include "platform/gtk/web_process/module.h"

namespace {

using namespace vornask::web_process;

// The process's anonymous memory in KiB, as the kernel counts it.
std::optional<guint64> anonymous_kib() {
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen("/proc/self/smaps_rollup", "r"), &std::fclose);
    if (!file) return std::nullopt;
    char line[256];
    unsigned long long value = 0;
    while (std::fgets(line, sizeof line, file.get()))
        if (std::sscanf(line, "Anonymous: %llu kB", &value) == 1) return value;
    return std::nullopt;
}

gboolean on_message(WebKitWebPage* page, WebKitUserMessage* message, gpointer) {
    if (std::strcmp(webkit_user_message_get_name(message), vornask::kReleaseMemoryMessage) != 0) return FALSE;
    std::string done;
    if (collect_garbage(page_context(page))) done = "collected";
    if (release_memory(false)) done += done.empty() ? "released" : "+released";
    auto kept = anonymous_kib();
    webkit_user_message_send_reply(message, webkit_user_message_new(done.empty() ? "none" : done.c_str(),
                                                                    kept ? g_variant_new_uint64(*kept) : nullptr));
    return TRUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void webkit_web_extension_initialize(WebKitWebExtension* extension) {
    listen_to_pages(extension, on_message);
}
