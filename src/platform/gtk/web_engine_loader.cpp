#include <dlfcn.h>

#include <future>
#include <memory>
#include <optional>

#include "core/program_module.h"
#include "core/background_jobs.h"
#include "core/thread.h"
#include "platform/gtk/web_engine.h"

namespace vornask {

namespace {

// The module's entry as the thread that opened it found it. Main thread only.
std::optional<std::future<Result<void*>>> opening;

Result<void*> open_web_engine_module() { return open_program_module(kWebEngineModule, kNewWebEngineSymbol); }

}  // namespace

void start_opening_web_engine() {
    if (opening) return;
    // The loader holds its lock while a library's constructor runs, and
    // libsoup's constructor asks GModule for the program's own symbols,
    // which waits for GModule's lock. GTK takes GModule's lock first and the
    // loader's second whenever it opens one of its own modules (input
    // methods, image loaders), so the two threads would wait for each other
    // for good. Opened here first, on this thread, libsoup runs its
    // constructor before the thread starts, and nothing the thread opens
    // waits for GModule. Without it, the engine is opened later, here, as
    // before.
    if (!dlopen(kWebEngineSoupLibrary, RTLD_NOW | RTLD_LOCAL)) return;
    auto task = std::make_shared<std::packaged_task<Result<void*>()>>(open_web_engine_module);
    auto result = task->get_future();
    if (!program_jobs().start("web-engine-load", [task] { (*task)(); })) return;
    opening = std::move(result);
}

Result<std::unique_ptr<WebEngine>> load_web_engine(PageFiles files) {
    auto entry = opening ? opening->get() : open_web_engine_module();
    opening.reset();
    if (!entry) return fail("无法加载网页引擎：" + entry.error());
    auto make = reinterpret_cast<NewWebEngine>(*entry);
    WebEngineHost host{std::move(files), spawn_thread};
    return std::unique_ptr<WebEngine>(make(&host));
}

}  // namespace vornask
