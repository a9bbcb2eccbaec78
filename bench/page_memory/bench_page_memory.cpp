// The pages' memory over many dictations. Three runs side by side, each in
// a process of its own on one display, started together so a load that
// comes and goes weighs on all alike:
//   - the program's pages: the desktop layer (GtkDesktop, its web engine and
//     its delivery of events) with the embedded main, HUD and review pages,
//     the main page loaded and its window hidden again, as after the user
//     closed it;
//   - the same after a hidden start, as autostart starts the program: only
//     the HUD's and the review window's pages are loaded;
//   - the floor: the same desktop layer, engine and delivery with three bare
//     pages that take every event and do nothing with it.
// All are driven through the same dictation cycles (dictation_cycle.h): the
// same events, in the same order, at the same pace. Printed: the anonymous
// memory of the web process after the first cycles (warm-up) and after the
// rest, each time also after the engine's gentle and critical memory
// releases (release_memory_extension.cpp), and the growth per cycle of each,
// fitted to the checkpoints made every 100 cycles.
// Asserts nothing; needs a display.
//
//   bench_page_memory [cycles after the warm-up (default 2000)] [warm-up cycles (default 200)]
//   bench_page_memory long [minutes per recording (default 30)] [recordings (default 3)]
// The second form holds long recordings instead (long_recording.h,
// long_recording_report.h).
#include <gtk/gtk.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/embedded_pages.h"
#include "commands/dispatcher.h"
#include "dictation_cycle.h"
#include "long_recording.h"
#include "long_recording_report.h"
#include "platform/gtk/desktop.h"
#include "platform/gtk/gtk_ui_thread.h"
#include "settings/settings_json.h"
#include "web_process_memory.h"

namespace {

using namespace vornask;

// Long enough for the pages' timers and the engine's deferred work to run out.
constexpr guint kSettleMs = 3000;
// How often the memory is read after the warm-up, in cycles.
constexpr int kCheckpointEvery = 100;
// The history keep limit: the list the main page shows stops growing.
constexpr std::size_t kHistoryRows = 20;

// A page that takes the events and does nothing with them.
constexpr const char* kBarePage = R"(<!doctype html><html><head><meta charset="utf-8"></head><body><script>
window.__vornaskResolve = function () {};
window.__vornaskEvent = function () {};
window.webkit.messageHandlers.vornask.postMessage(JSON.stringify({id: 1, cmd: "__page_ready", args: {}}));
</script></body></html>)";

std::optional<PageFile> bare_page_file(std::string_view path) {
    if (!path.ends_with(".html")) return std::nullopt;
    return PageFile{"text/html", kBarePage};
}

struct Run {
    // Whether the main window's page is loaded: after a hidden start it
    // waits for the window's first showing, which a user may never ask for.
    bool main_page = false;
    int warm_up = 0;
    int cycles = 0;
    GtkDesktop* desktop = nullptr;
    std::deque<nlohmann::json> rows;
    int n = 0;
    std::vector<CycleStep> steps;
    std::size_t step = 0;
    int messages = 0;
    // What follows once the pages have loaded and settled, and once a cycle's steps have run.
    void (*begin)() = nullptr;
    void (*cycle_over)() = nullptr;
};

Run run;

WebKitWebView* view_of(const char* label) {
    GtkWidget* window = run.desktop->page_widget(label);
    GtkWidget* child = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
    return child && WEBKIT_IS_WEB_VIEW(child) ? WEBKIT_WEB_VIEW(child) : nullptr;
}

// One line: what was measured, after how many cycles, the web and network
// processes' KiB and how many web processes there are.
void print_memory(const char* what) {
    const WebProcessMemory memory = web_process_memory();
    std::printf("%s %d %lld %lld %d\n", what, run.n, static_cast<long long>(memory.web_kib),
                static_cast<long long>(memory.network_kib), memory.web_processes);
    std::fflush(stdout);
}

void after(guint ms, void (*then)()) {
    g_timeout_add(ms, [](gpointer next) -> gboolean {
        reinterpret_cast<void (*)()>(next)();
        return G_SOURCE_REMOVE;
    }, reinterpret_cast<gpointer>(then));
}

std::string history_json() {
    nlohmann::json list = nlohmann::json::array();
    for (auto it = run.rows.rbegin(); it != run.rows.rend(); ++it) list.push_back(*it);
    return list.dump();
}

// The commands the pages send, answered as the program would for a user
// with the default settings and the last few dictations in the history.
void answer(Invocation invocation) {
    static const std::map<std::string, std::string> fixed = [] {
        std::string settings;
        serialize_settings(default_settings(), settings);
        return std::map<std::string, std::string>{
            {"get_settings", settings},
            {"account_status", R"({"server":"","loggedIn":true,"email":"ada@example.com","services":{"stt":true,"llm":true},"version":1})"},
            {"app_info", R"({"version":"bench","dataDir":"/tmp","elevated":false})"},
            {"main_ready", "null"},
        };
    }();
    const std::string& command = invocation.command;
    if (command == "list_history") {
        invocation.respond(CommandAnswer::resolve(history_json()));
    } else if (command == "history_stats") {
        const nlohmann::json stats{{"count", run.rows.size()}, {"chars", 30 * run.rows.size()},
                                   {"audioMs", 1000 * run.rows.size()}};
        invocation.respond(CommandAnswer::resolve(stats.dump()));
    } else if (auto it = fixed.find(command); it != fixed.end()) {
        invocation.respond(CommandAnswer::resolve(it->second));
    } else {
        invocation.respond(CommandAnswer::reject(unknown_command_text(command)));
    }
}

void show(const char* label, bool shown) {
    GtkWidget* window = run.desktop->page_widget(label);
    if (!window) return;
    if (shown) gtk_widget_show(window);
    else gtk_widget_hide(window);
}

void run_step(const CycleStep& step) {
    switch (step.kind) {
    case CycleStep::Kind::show_hud: show("hud", true); break;
    case CycleStep::Kind::hide_hud: show("hud", false); break;
    case CycleStep::Kind::show_review: show("review", true); break;
    case CycleStep::Kind::hide_review: show("review", false); break;
    case CycleStep::Kind::emit:
        // The program writes the row before it tells the pages.
        if (step.event == PageEvent::history_updated) {
            run.rows.push_back(history_row(run.n));
            if (run.rows.size() > kHistoryRows) run.rows.pop_front();
        }
        ++run.messages;
        (void)run.desktop->emit(step.event, step.payload, step.window);
        break;
    }
}

void next_step();
void checkpoint(const char* what);

void start_cycle() {
    run.steps = dictation_cycle(run.n);
    run.step = 0;
    next_step();
}

void cycle_done() {
    ++run.n;
    const int after_warm_up = run.n - run.warm_up;
    if (after_warm_up == 0) checkpoint("warm");
    else if (after_warm_up == run.cycles) checkpoint("end");
    else if (after_warm_up > 0 && after_warm_up % kCheckpointEvery == 0) checkpoint("mid");
    else start_cycle();
}

void next_step() {
    if (run.step == run.steps.size()) {
        run.cycle_over();
        return;
    }
    const int delay = run.steps[run.step].delay_ms;
    g_timeout_add(static_cast<guint>(delay), [](gpointer) -> gboolean {
        run_step(run.steps[run.step++]);
        next_step();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

// Sends `message` to the benchmark's extension in the pages' web process
// and hands its reply (null when none came) to `on_reply`.
void ask_extension(const char* message, std::function<void(WebKitUserMessage*)> on_reply) {
    webkit_web_view_send_message_to_page(
        view_of("hud"), webkit_user_message_new(message, nullptr), nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(WebKitUserMessage*)>> on_reply(
                static_cast<std::function<void(WebKitUserMessage*)>*>(data));
            WebKitUserMessage* reply = webkit_web_view_send_message_to_page_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
            (*on_reply)(reply);
            if (reply) g_object_unref(reply);
        },
        new std::function<void(WebKitUserMessage*)>(std::move(on_reply)));
}

// Has the engine release memory as `how` names, then reports what is left
// as `what`.
void ask_engine(const char* how, std::string what, void (*then)()) {
    ask_extension(how, [what = std::move(what), then](WebKitUserMessage* reply) {
        const bool done = reply && std::strcmp(webkit_user_message_get_name(reply), "done") == 0;
        if (!done) std::printf("the engine did not release memory for %s\n", what.c_str());
        struct Later {
            std::string what;
            void (*then)();
            bool done;
        };
        // What the collector's helper threads free lands a moment later.
        g_timeout_add(1000, [](gpointer data) -> gboolean {
            std::unique_ptr<Later> later(static_cast<Later*>(data));
            if (later->done) print_memory(later->what.c_str());
            later->then();
            return G_SOURCE_REMOVE;
        }, new Later{what, then, done});
    });
}

// After a full collection: how many JavaScript objects are alive in the
// pages' process and how large its heap is (KiB).
void take_census(std::string what, void (*then)()) {
    ask_extension("census", [what = std::move(what), then](WebKitUserMessage* reply) {
        GVariant* parameters = reply ? webkit_user_message_get_parameters(reply) : nullptr;
        const char* text = parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE_STRING)
                               ? g_variant_get_string(parameters, nullptr) : "";
        const auto census = nlohmann::json::parse(text, nullptr, false);
        if (census.is_object())
            std::printf("objects-%s %d %lld %lld\n", what.c_str(), run.n, census.value("objectCount", 0LL),
                        census.value("heapSize", 0LL) / 1024);
        then();
    });
}

// Once the pages have settled: the memory as it is, after the engine's
// gentle release (what it does every few seconds past the conservative
// threshold of its memory-pressure settings) and after its critical one
// (past the strict threshold). What the critical release leaves at every
// checkpoint is what the pages really keep: the fitted slope of those points
// is the growth that no release gives back. At the warm-up and at the end
// also the live JavaScript objects; at the end the run then ends.
void checkpoint(const char* what) {
    static std::string name;
    name = what;
    after(kSettleMs, [] {
        if (name == "end") std::printf("messages %d\n", run.messages);
        print_memory(name.c_str());
        auto release = [] {
            ask_engine("gentle", name + "-gentle", [] {
                ask_engine("critical", name + "-critical", [] {
                    if (name == "end") exit_process(0);
                    else start_cycle();
                });
            });
        };
        if (name == "mid") release();
        else take_census(name, release);
    });
}

bool pages_loaded() {
    for (const char* label : {"main", "hud", "review"}) {
        if (!run.main_page && std::strcmp(label, "main") == 0) continue;
        WebKitWebView* view = view_of(label);
        if (!view || webkit_web_view_is_loading(view) || webkit_web_view_get_estimated_load_progress(view) < 1.0)
            return false;
    }
    return true;
}

// Loads the benchmark's extension into every web process the engine starts.
void load_extension_into_web_processes() {
    g_type_class_ref(WEBKIT_TYPE_WEB_CONTEXT);
    g_signal_add_emission_hook(
        g_signal_lookup("initialize-web-extensions", WEBKIT_TYPE_WEB_CONTEXT), 0,
        [](GSignalInvocationHint*, guint, const GValue* values, gpointer) -> gboolean {
            auto* context = WEBKIT_WEB_CONTEXT(g_value_get_object(&values[0]));
            webkit_web_context_set_web_extensions_directory(context, VORNASK_BENCH_EXTENSION_DIR);
            return TRUE;
        },
        nullptr, nullptr);
}

int run_pages(bool floor, bool main_page, void (*begin)()) {
    run.main_page = main_page;
    run.begin = begin;
    load_extension_into_web_processes();
    static GtkUiThread ui;
    static GtkDesktop desktop(ui, floor ? PageFiles(bare_page_file) : PageFiles(embedded_page_file), answer);
    run.desktop = &desktop;
    for (auto made : {desktop.create_main_window(), desktop.create_hud_window(), desktop.create_review_window()}) {
        if (!made) {
            std::fprintf(stderr, "%s\n", made.error().c_str());
            return 1;
        }
    }
    if (main_page) desktop.show_main_window();
    desktop.load_floating_pages();
    g_timeout_add(100, [](gpointer) -> gboolean {
        if (!pages_loaded()) return G_SOURCE_CONTINUE;
        after(kSettleMs, [] {
            show("main", false);
            after(kSettleMs, [] {
                print_memory("loaded");
                run.begin();
            });
        });
        return G_SOURCE_REMOVE;
    }, nullptr);
    gtk_main();
    return 0;
}

// --- long recordings ---------------------------------------------------------

// The recordings held one after the other, each followed by a checkpoint
// as the cycles' are; run.n counts the recordings done.
struct Held {
    Road road = Road::realtime;
    std::chrono::microseconds length{};
    int recordings = 0;
    std::unique_ptr<LongRecording> recording;
    std::optional<TimedStep> step;
    gint64 started_us = 0;
    int minute = 0;
    // How far behind its time the latest step ran, at most, in microseconds:
    // a loaded machine may not keep the pace.
    gint64 behind_us = 0;
};

Held held;

void next_timed_step();
void held_checkpoint();

void start_recording() {
    held.recording = std::make_unique<LongRecording>(held.road, run.n, held.length);
    held.started_us = g_get_monotonic_time();
    held.minute = 0;
    held.behind_us = 0;
    next_timed_step();
}

// Every minute of a recording the memory as it is, read as the feed
// reaches the minute, so a recording has as many readings as minutes.
void minutes_passed(std::chrono::microseconds at) {
    const int minutes = static_cast<int>(std::chrono::duration_cast<std::chrono::minutes>(held.length).count());
    while (held.minute < minutes && at >= std::chrono::minutes(held.minute + 1)) {
        ++held.minute;
        print_memory(("minute-" + std::to_string(held.minute)).c_str());
    }
}

void recording_done() {
    std::printf("events %d %d %d\n", run.n, held.recording->level_events(), held.recording->transcript_events());
    std::printf("behind %d %lld\n", run.n, static_cast<long long>(held.behind_us / 1000));
    ++run.n;
    held_checkpoint();
}

void next_timed_step() {
    held.step = held.recording->next();
    if (!held.step) {
        recording_done();
        return;
    }
    const gint64 wait_us = held.started_us + held.step->at.count() - g_get_monotonic_time();
    g_timeout_add(wait_us > 0 ? static_cast<guint>((wait_us + 999) / 1000) : 0, [](gpointer) -> gboolean {
        const gint64 behind = g_get_monotonic_time() - (held.started_us + held.step->at.count());
        if (behind > held.behind_us) held.behind_us = behind;
        minutes_passed(held.step->at);
        run_step(held.step->step);
        next_timed_step();
        return G_SOURCE_REMOVE;
    }, nullptr);
}

// Once the pages have settled after a recording (or before the first): the
// memory as it is, the live JavaScript objects, then what the engine's
// gentle and critical releases leave.
void held_checkpoint() {
    after(kSettleMs, [] {
        print_memory("rec");
        take_census("rec", [] {
            ask_engine("gentle", "rec-gentle", [] {
                ask_engine("critical", "rec-critical", [] {
                    if (run.n == held.recordings) exit_process(0);
                    start_recording();
                });
            });
        });
    });
}

// A few short dictations first, as a user's program has made before a long
// one: what the HUD's first showing and the first dictations' code cost the
// engine once is not a long recording's.
constexpr int kWarmUpDictations = 10;

void warm_up_dictation() {
    if (run.n == kWarmUpDictations) {
        run.n = 0;
        held_checkpoint();
        return;
    }
    run.steps = dictation_cycle(run.n++);
    run.step = 0;
    next_step();
}

void begin_long_recordings() { warm_up_dictation(); }

// --- the parent: the runs, side by side ------------------------------------

struct Figures {
    std::map<std::string, std::pair<long long, long long>> at;  // what -> web, network KiB (the last)
    // cycle -> web KiB at every checkpoint, as measured and after each release
    std::vector<std::pair<int, long long>> measured, gentle, critical;
    int messages = 0;
    std::vector<std::string> notes;
};

Figures read_figures(FILE* in) {
    Figures figures;
    char line[256];
    while (std::fgets(line, sizeof line, in)) {
        char what[32] = "";
        long long cycle = 0, web = 0, network = 0;
        const int read = std::sscanf(line, "%31s %lld %lld %lld", what, &cycle, &web, &network);
        const std::string key = what;
        if (read == 2 && key == "messages") {
            figures.messages = static_cast<int>(cycle);
        } else if (read == 4) {
            figures.at[key] = {web, network};
            if (key == "warm" || key == "mid" || key == "end") figures.measured.emplace_back(cycle, web);
            if (key == "warm-gentle" || key == "mid-gentle" || key == "end-gentle") figures.gentle.emplace_back(cycle, web);
            if (key == "warm-critical" || key == "mid-critical" || key == "end-critical")
                figures.critical.emplace_back(cycle, web);
        } else {
            figures.notes.push_back(line);
        }
    }
    return figures;
}

// The least-squares slope of KiB over cycles, in KiB per cycle.
double fitted_slope(const std::vector<std::pair<int, long long>>& points) {
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    for (auto [x, y] : points) {
        sx += x;
        sy += static_cast<double>(y);
        sxx += double(x) * x;
        sxy += double(x) * static_cast<double>(y);
    }
    const double n = static_cast<double>(points.size());
    const double spread = n * sxx - sx * sx;
    return spread == 0 ? 0 : (n * sxy - sx * sy) / spread;
}

struct Child {
    Child(const char* title, const char* page, bool main_page) : title(title), page(page), main_page(main_page) {}
    const char* title;
    const char* page;  // "pages" or "floor"
    bool main_page;
    pid_t pid = 0;
    FILE* out = nullptr;
    Figures figures;
};

bool start_child(const char* self, Child& child, int cycles, int warm_up) {
    int out[2];
    if (pipe(out) != 0) return false;
    child.pid = fork();
    if (child.pid < 0) return false;
    if (child.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string c = std::to_string(cycles), w = std::to_string(warm_up);
        execl(self, self, "--run", child.page, c.c_str(), w.c_str(), child.main_page ? "shown" : "hidden",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    child.out = fdopen(out[0], "r");
    return child.out != nullptr;
}

int compare(const char* self, int cycles, int warm_up) {
    Child children[] = {{"main page", "pages", true}, {"hidden start", "pages", false}, {"floor", "floor", true}};
    for (Child& child : children) {
        if (!start_child(self, child, cycles, warm_up)) {
            std::fprintf(stderr, "cannot start the %s run\n", child.title);
            return 1;
        }
    }
    bool finished = true;
    // Each writes a few dozen short lines, far less than a pipe holds.
    for (Child& child : children) {
        child.figures = read_figures(child.out);
        fclose(child.out);
        int status = 0;
        waitpid(child.pid, &status, 0);
        for (const std::string& note : child.figures.notes) std::printf("%s: %s", child.title, note.c_str());
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || !child.figures.at.contains("end-critical")) {
            std::fprintf(stderr, "the %s run did not finish (wait status %d)\n", child.title, status);
            finished = false;
        }
    }
    if (!finished) return 1;

    const int last = warm_up + cycles;
    std::printf("anonymous memory of the web process (KiB) over %d dictation cycles after %d to warm up,\n", cycles,
                warm_up);
    std::printf("%d event messages each, the same events delivered the same way; the program's pages\n",
                children[0].figures.messages);
    std::printf("with the main page loaded and hidden, and after a hidden start (HUD and review only):\n");
    std::printf("  %-46s", "");
    for (const Child& child : children) std::printf(" %13s", child.title);
    std::printf("\n");
    auto row = [&](const std::string& title, auto value) {
        std::printf("  %-46s", title.c_str());
        for (const Child& child : children) std::printf(" %13s", value(child.figures).c_str());
        std::printf("\n");
    };
    auto kib = [](const char* key) {
        return [key](const Figures& f) {
            auto it = f.at.find(key);
            return it == f.at.end() ? std::string("-") : std::to_string(it->second.first);
        };
    };
    auto kib_pair = [](const char* key, bool second) {
        return [key, second](const Figures& f) {
            auto it = f.at.find(key);
            if (it == f.at.end()) return std::string("-");
            return std::to_string(second ? it->second.second : it->second.first);
        };
    };
    auto slope = [](auto points) {
        return [points](const Figures& f) {
            char text[32];
            std::snprintf(text, sizeof text, "%.2f", fitted_slope(f.*points));
            return std::string(text);
        };
    };
    row("pages loaded", kib("loaded"));
    row("after " + std::to_string(warm_up) + " cycles", kib("warm"));
    row("  then after the engine's gentle release", kib("warm-gentle"));
    row("  then after its critical release", kib("warm-critical"));
    row("after " + std::to_string(last) + " cycles", kib("end"));
    row("  then after the engine's gentle release", kib("end-gentle"));
    row("  then after its critical release", kib("end-critical"));
    row("live JavaScript objects after " + std::to_string(warm_up) + " cycles", kib_pair("objects-warm", false));
    row("  after " + std::to_string(last) + " cycles", kib_pair("objects-end", false));
    row("growth per cycle (KiB), end minus warm-up", [&](const Figures& f) {
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(f.at.at("end").first - f.at.at("warm").first) / cycles);
        return std::string(text);
    });
    row("  fitted to every " + std::to_string(kCheckpointEvery) + "th cycle", slope(&Figures::measured));
    row("  the same after the gentle release", slope(&Figures::gentle));
    row("  the same after the critical release", slope(&Figures::critical));
    row("  what the critical release leaves, end minus warm-up", [&](const Figures& f) {
        auto warm = f.at.find("warm-critical");
        auto end = f.at.find("end-critical");
        if (warm == f.at.end() || end == f.at.end()) return std::string("-");
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", static_cast<double>(end->second.first - warm->second.first) / cycles);
        return std::string(text);
    });
    row("network process after the last cycle (KiB)", kib_pair("end", true));
    std::printf("goal: after the first %d cycles, growth <= 1 KB per cycle\n", warm_up);
    std::printf("(at every %dth cycle the engine's gentle release, which it makes every few seconds past\n"
                "the conservative threshold of its memory-pressure settings, then its critical one, made past\n"
                "the strict threshold; the line fitted to what the critical release leaves is the growth that\n"
                "no release gives back; the live objects are counted after a full collection)\n",
                kCheckpointEvery);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // No accessibility bus and no session bus to look for: on a bare X
    // server GLib would try to start one and wait.
    g_setenv("NO_AT_BRIDGE", "1", FALSE);
    g_setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", FALSE);
    if (argc >= 6 && std::strcmp(argv[1], "--run") == 0) {
        if (!gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "no display\n");
            return 1;
        }
        run.cycles = std::atoi(argv[3]);
        run.warm_up = std::atoi(argv[4]);
        run.cycle_over = cycle_done;
        return run_pages(std::strcmp(argv[2], "floor") == 0, std::strcmp(argv[5], "shown") == 0, start_cycle);
    }
    if (argc >= 6 && std::strcmp(argv[1], "--long") == 0) {
        if (!gtk_init_check(&argc, &argv)) {
            std::fprintf(stderr, "no display\n");
            return 1;
        }
        held.road = std::strcmp(argv[3], "batch") == 0 ? Road::batch : Road::realtime;
        held.length = std::chrono::minutes(std::atoi(argv[4]));
        held.recordings = std::atoi(argv[5]);
        run.cycle_over = warm_up_dictation;
        // After a hidden start, as autostart starts the program: the HUD and
        // the review window's pages only.
        return run_pages(std::strcmp(argv[2], "floor") == 0, false, begin_long_recordings);
    }
    if (argc >= 2 && std::strcmp(argv[1], "long") == 0) {
        const int minutes = argc > 2 ? std::atoi(argv[2]) : 30;
        const int recordings = argc > 3 ? std::atoi(argv[3]) : 3;
        if (minutes < 1 || recordings < 1) {
            std::fprintf(stderr, "usage: %s long [minutes per recording] [recordings]\n", argv[0]);
            return 2;
        }
        return compare_long_recordings("/proc/self/exe", minutes, recordings);
    }
    const int cycles = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int warm_up = argc > 2 ? std::atoi(argv[2]) : 200;
    if (cycles < 1 || warm_up < 1) {
        std::fprintf(stderr, "usage: %s [cycles after the warm-up] [warm-up cycles]\n", argv[0]);
        return 2;
    }
    return compare("/proc/self/exe", cycles, warm_up);
}
