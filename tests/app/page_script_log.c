/* Loaded into the program under test with LD_PRELOAD: writes every event the
 * program sends to its pages (the calls of window.__vornaskEvent), one a
 * line as "<view> <event name> <payload JSON>", to the file named by
 * $VORNASK_PAGE_SCRIPT_LOG, then lets the page have it as usual. So a test
 * sees what the HUD and the main window were told, in order, without any
 * hook in the program itself.
 *
 * With $VORNASK_PAGE_CALL_LOG set it also writes there every command a page
 * sends, as "call <message JSON>" when the program reads it, and every
 * answer, as "answer <id> <true|false> <payload>" (false: refused), so a
 * test that waits for a page's result can tell a command never asked for
 * from one asked for and never answered, and see what the answer held. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef void (*call_fn)(void*, const char*, gssize, GVariant*, const char*, const char*, void*, void*,
                        void*);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

/* Appends one line, built from the parts given, to the file named by the
 * environment variable; nothing when it is not set. */
static void log_line(const char* variable, const char* format, ...) {
    const char* path = getenv(variable);
    if (!path) return;
    pthread_mutex_lock(&lock);
    FILE* out = fopen(path, "a");
    if (out) {
        va_list parts;
        va_start(parts, format);
        vfprintf(out, format, parts);
        va_end(parts);
        fclose(out);
    }
    pthread_mutex_unlock(&lock);
}

/* WebKit and its JavaScript engine are loaded by the time a page exists, but
 * later than this library and privately (the program's web engine module),
 * so their functions are asked for by name rather than found next in the
 * global scope. */
static void* real_function(const char* library, const char* name) {
    void* handle = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
    void* function = handle ? dlsym(handle, name) : NULL;
    if (!function) abort();
    return function;
}

static int starts_with(const char* text, size_t size, const char* prefix) {
    size_t length = strlen(prefix);
    return size >= length && memcmp(text, prefix, length) == 0;
}

void webkit_web_view_call_async_javascript_function(void* view, const char* body, gssize length,
                                                    GVariant* arguments, const char* world,
                                                    const char* source_uri, void* cancellable,
                                                    void* callback, void* user_data) {
    static call_fn real;
    if (!real) real = (call_fn)real_function("libwebkit2gtk-4.1.so.0", "webkit_web_view_call_async_javascript_function");
    size_t size = length < 0 ? strlen(body) : (size_t)length;
    const char* name = NULL;
    const char* id = NULL;
    const char* payload = NULL;
    if (starts_with(body, size, "window.__vornaskEvent") && arguments &&
        g_variant_lookup(arguments, "name", "&s", &name) && g_variant_lookup(arguments, "payload", "&s", &payload))
        log_line("VORNASK_PAGE_SCRIPT_LOG", "%p %s %s\n", view, name, payload);
    if (starts_with(body, size, "window.__vornaskResolve") && arguments &&
        g_variant_lookup(arguments, "id", "&s", &id) && g_variant_lookup(arguments, "payload", "&s", &payload))
        log_line("VORNASK_PAGE_CALL_LOG", "answer %s %s %s\n", id,
                 strstr(body, ",true,") ? "true" : "false", payload);
    real(view, body, length, arguments, world, source_uri, cancellable, callback, user_data);
}

/* The program reads each message of a page as a string of the engine's. */
typedef char* (*to_string_fn)(void*);

char* jsc_value_to_string(void* value) {
    static to_string_fn real;
    if (!real) real = (to_string_fn)real_function("libjavascriptcoregtk-4.1.so.0", "jsc_value_to_string");
    char* text = real(value);
    if (text && starts_with(text, strlen(text), "{\"id\":")) log_line("VORNASK_PAGE_CALL_LOG", "call %s\n", text);
    return text;
}
