/* Loaded into the program under test with LD_PRELOAD: writes every event the
 * program sends to its pages (the calls of window.__vornaskEvent), one a
 * line as "<view> <event name> <payload JSON>", to the file named by
 * $VORNASK_PAGE_SCRIPT_LOG, then lets the page have it as usual. So a test
 * sees what the HUD and the main window were told, in order, without any
 * hook in the program itself. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <glib.h>
#include <pthread.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

typedef void (*call_fn)(void*, const char*, gssize, GVariant*, const char*, const char*, void*, void*,
                        void*);

static pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;

void webkit_web_view_call_async_javascript_function(void* view, const char* body, gssize length,
                                                    GVariant* arguments, const char* world,
                                                    const char* source_uri, void* cancellable,
                                                    void* callback, void* user_data) {
    /* WebKit is loaded by the time a page exists, but later than this
     * library and privately (the program's web engine module), so it is
     * asked for by name rather than found next in the global scope. */
    static call_fn real;
    if (!real) {
        void* webkit = dlopen("libwebkit2gtk-4.1.so.0", RTLD_LAZY | RTLD_NOLOAD);
        if (webkit) real = (call_fn)dlsym(webkit, "webkit_web_view_call_async_javascript_function");
        if (!real) abort();
    }
    const char* path = getenv("VORNASK_PAGE_SCRIPT_LOG");
    size_t size = length < 0 ? strlen(body) : (size_t)length;
    static const char prefix[] = "window.__vornaskEvent";
    const char* name = NULL;
    const char* payload = NULL;
    if (path && size >= sizeof prefix - 1 && memcmp(body, prefix, sizeof prefix - 1) == 0 && arguments &&
        g_variant_lookup(arguments, "name", "&s", &name) && g_variant_lookup(arguments, "payload", "&s", &payload)) {
        pthread_mutex_lock(&lock);
        FILE* out = fopen(path, "a");
        if (out) {
            fprintf(out, "%p %s %s\n", view, name, payload);
            fclose(out);
        }
        pthread_mutex_unlock(&lock);
    }
    real(view, body, length, arguments, world, source_uri, cancellable, callback, user_data);
}
