#pragma once
// What the desktop needs of the web engine: a view in a window that shows
// the program's page, runs scripts in it and hands on what the page sends.
//
// The engine (WebKitGTK) lives in a module of its own that the program loads
// only when its first page is wanted: its libraries take longer to load than
// the rest of the program together, and the keyboard hook, the controller and
// the microphone need none of them. So nothing here names a WebKit type.
// Main thread, all of it.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "core/result.h"

typedef struct _GtkWidget GtkWidget;

namespace vornask {

// A file of the page as the program serves it.
struct PageFile {
    std::string content_type;
    std::string body;
};
// The page's files by request path ("/index.html"); none answers 404.
using PageFiles = std::function<std::optional<PageFile>(std::string_view path)>;

// How a page's web process ended.
enum class ProcessEnd { asked, unasked };

// What a view reports. Neither is called once the view is gone.
struct PageViewEvents {
    // A message the page posted; nullopt when it was not text.
    std::function<void(std::optional<std::string>)> message;
    // The page's web process ended, by renew_process or otherwise; the view
    // is blank until loaded again.
    std::function<void(ProcessEnd)> process_gone;
};

// What a web process said of a release of its memory.
struct PageMemoryRelease {
    // What it did ("collected+released").
    std::string done;
    // Its anonymous memory after it; unknown where it cannot read it.
    std::optional<std::uint64_t> kept_kib;
};

// A call of a function in the page: its body, and the arguments it names,
// each a text (valid UTF-8). The body is one fixed text for every call of a
// kind, and only the arguments change: the engine keeps what it compiled for
// every distinct script text it ran for as long as the page lives (about a
// kilobyte each, given back only under critical memory pressure), so a
// script whose text held the event's payload grew the web process with every
// event, dozens of times a dictation.
struct PageCall {
    const char* body = "";  // a constant of the program's
    std::vector<std::pair<const char*, std::string>> arguments;
};

class PageView {
public:
    virtual ~PageView() = default;
    // Loads the program's page.
    virtual void load() = 0;
    virtual void call(const PageCall& call) = 0;
    // What the view shows where the page draws nothing: the window behind
    // it (`clear`) or black.
    virtual void set_ground(bool clear) = 0;
    // Has the view's web process collect its garbage and give back what its
    // engine keeps until memory runs short (caches, free memory), for every
    // page it holds. `done` hears, on the main thread, what it did or why it
    // could not.
    virtual void release_memory(std::function<void(Result<PageMemoryRelease>)> done) = 0;
    // Ends the view's web process; every view it served reports
    // ProcessEnd::asked and shows its page again once loaded again, in a new one.
    virtual void renew_process() = 0;
};

struct PageViewOptions {
    // The page the view loads, a request path of the engine's files.
    std::string page = "/index.html";
    // Run in the page before its own scripts, in the top frame.
    std::string info_script;
    // A view whose web process this one shares; null for the first.
    PageView* related = nullptr;
    // Drawn through the GPU; otherwise by the CPU.
    bool accelerated = false;
};

class WebEngine {
public:
    virtual ~WebEngine() = default;
    // A view filling `window` (a GtkWindow without a child), not yet loaded.
    virtual Result<std::unique_ptr<PageView>> open_view(GtkWidget* window, PageViewOptions options,
                                                        PageViewEvents events) = 0;
};

// Starts opening the engine's module on a thread of its own, for a start that
// shows a page at once: WebKit's libraries then load while GTK sets up the
// windows. Main thread, once GTK is initialised: opening the display loads
// libraries of its own, which would only wait for the thread.
void start_opening_web_engine();

// Loads the engine's module (or waits for start_opening_web_engine's thread
// to have opened it) and starts an engine that serves `files` to its pages.
// The module stays loaded for the life of the process.
Result<std::unique_ptr<WebEngine>> load_web_engine(PageFiles files);

// Starts a thread named `name` for the engine. The module keeps no copy of
// the program's own code, so it starts its threads through the program's,
// which name them and log a panic in them where the program logs.
using StartEngineThread = std::function<Result<std::thread>(std::string name, std::function<void()> body)>;

// What the program hands the engine's module.
struct WebEngineHost {
    PageFiles files;
    StartEngineThread start_thread;
};

// The module's entry; the name is looked up when it is loaded.
using NewWebEngine = WebEngine* (*)(WebEngineHost* host);
inline constexpr const char* kNewWebEngineSymbol = "vornask_new_web_engine";
inline constexpr const char* kWebEngineModule = "libzorvik-web.so";
// The folder beside the engine's module that holds the module its web
// processes load (web_process/web_memory_extension.cpp), and the message it answers.
inline constexpr const char* kWebExtensionFolder = "web-extensions";
inline constexpr const char* kReleaseMemoryMessage = "release-memory";
// The HTTP library the engine's libraries are built on.
inline constexpr const char* kWebEngineSoupLibrary = "libsoup-3.0.so.0";

}  // namespace vornask
