/*
 * Runs the same program four times as child processes and turns their printed lines into one
 * comparison table. Each child writes to its own pipe; a single poll loop reads all four, so a
 * slow run does not hold up another's output, and take_line() echoes each line and files its
 * numbers in that run's Figures. Only when every pipe has closed are the children waited for and
 * the table printed, so a child cannot hang on a full pipe while its parent waits for its exit.
 * Missing figures show as a dash.
 */
#include "long_recording_report.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace vornask {

namespace {

// What one run printed, by recording.
struct Figures {
    std::optional<long long> loaded;
    // checkpoint (0: before the first recording, r: after recording r) -> KiB
    std::map<int, long long> settled, gentle, critical, objects;
    // recording (from 1) -> the per-minute readings (KiB)
    std::map<int, std::vector<long long>> minutes;
    // These two maps, like minutes, count recordings from 1, while the printed lines count them
    // from 0; take_line() adds the one.
    std::map<int, std::pair<long long, long long>> events;  // levels, transcripts
    std::map<int, long long> behind_ms;
};

// The three names are borrowed pointers, here to string literals. An fd of -1 marks a run with no
// open output, which read_all() skips.
struct Run {
    Run(const char* title, const char* pages, const char* road) : title(title), pages(pages), road(road) {}
    const char* title;
    const char* pages;  // "pages" or "floor"
    const char* road;   // "realtime" or "batch"
    pid_t pid = -1;
    int fd = -1;
    // The start of a line whose newline has not been read yet.
    std::string pending;
    Figures figures;
    bool finished = false;
};

// A line is a word, an index and a value, with a second value for events. "events 0 1141 200" is
// stored as events[1] = {1141, 200}, while "rec 1 50000" goes to settled[1] unshifted, since
// checkpoints already count from 0. Lines that do not fit or have an unknown word are echoed and
// otherwise ignored.
void take_line(Run& run, const std::string& line) {
    std::printf("%s: %s\n", run.title, line.c_str());
    std::fflush(stdout);
    std::istringstream in(line);
    std::string what;
    long long n = 0, a = 0, b = 0;
    if (!(in >> what >> n >> a)) return;
    // The second value is optional for the other words, so its absence must not reject the line.
    const bool has_b = static_cast<bool>(in >> b);
    Figures& f = run.figures;
    const int at = static_cast<int>(n);
    if (what == "loaded") f.loaded = a;
    else if (what == "rec") f.settled[at] = a;
    else if (what == "rec-gentle") f.gentle[at] = a;
    else if (what == "rec-critical") f.critical[at] = a;
    else if (what == "objects-rec") f.objects[at] = a;
    else if (what.starts_with("minute-")) f.minutes[at + 1].push_back(a);
    else if (what == "events" && has_b) f.events[at + 1] = {a, b};
    else if (what == "behind") f.behind_ms[at + 1] = a;
}

// Starts one run with its standard output going into a pipe whose read end stays in run.fd. False
// means that the pipe or the process could not be made; a failed exec shows only later, in the
// exit status.
bool start(const char* self, Run& run, int minutes, int recordings) {
    int out[2];
    if (pipe(out) != 0) return false;
    run.pid = fork();
    if (run.pid < 0) return false;
    if (run.pid == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        const std::string m = std::to_string(minutes), r = std::to_string(recordings);
        execl(self, self, "--long", run.pages, run.road, m.c_str(), r.c_str(), static_cast<char*>(nullptr));
        // Reached only when exec fails. _exit leaves the output buffers copied from the parent
        // unflushed, and 127 makes the run count as unfinished.
        _exit(127);
    }
    // While the parent holds a write end, reading never reaches the end of the output. Closing it
    // here also keeps it out of the children forked next.
    close(out[1]);
    run.fd = out[0];
    return true;
}

// Reads every run's lines as they come until all have closed their output.
void read_all(std::vector<Run>& runs) {
    for (;;) {
        // Rebuilt on every pass, because closed runs drop out. owners[i] belongs to fds[i]; its
        // pointers hold because runs is not resized here.
        std::vector<pollfd> fds;
        std::vector<Run*> owners;
        for (Run& run : runs) {
            if (run.fd < 0) continue;
            fds.push_back({run.fd, POLLIN, 0});
            owners.push_back(&run);
        }
        if (fds.empty()) return;
        if (poll(fds.data(), fds.size(), -1) < 0) continue;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            // Any event leads to a read, not just POLLIN: a closed pipe may report only a hang-up,
            // and the read then returns 0.
            if (fds[i].revents == 0) continue;
            Run& run = *owners[i];
            char buffer[4096];
            const ssize_t got = read(run.fd, buffer, sizeof buffer);
            if (got <= 0) {
                // The last line may lack its newline and is still taken.
                if (!run.pending.empty()) take_line(run, run.pending);
                close(run.fd);
                run.fd = -1;
                continue;
            }
            run.pending.append(buffer, static_cast<std::size_t>(got));
            // One read may bring several lines or part of one: "rec 0 5\nrec-g" yields one line
            // and leaves "rec-g" for the next read.
            for (std::size_t end; (end = run.pending.find('\n')) != std::string::npos;) {
                take_line(run, run.pending.substr(0, end));
                run.pending.erase(0, end + 1);
            }
        }
    }
}

std::string text_of(std::optional<long long> value) { return value ? std::to_string(*value) : "-"; }

// Looks a key up without inserting it, so a figure that never came stays distinct from zero.
template <typename Map>
std::optional<long long> find(const Map& map, int key) {
    auto it = map.find(key);
    if (it == map.end()) return std::nullopt;
    return it->second;
}

}  // namespace

int compare_long_recordings(const char* self, int minutes, int recordings) {
    std::vector<Run> runs = {{"realtime", "pages", "realtime"},
                             {"floor realtime", "floor", "realtime"},
                             {"batch", "pages", "batch"},
                             {"floor batch", "floor", "batch"}};
    // All runs are started before any output is read, so they run side by side.
    for (Run& run : runs) {
        if (!start(self, run, minutes, recordings)) {
            std::fprintf(stderr, "cannot start the %s run\n", run.title);
            return 1;
        }
    }
    read_all(runs);
    bool all_finished = true;
    for (Run& run : runs) {
        int status = 0;
        waitpid(run.pid, &status, 0);
        // A clean exit is not enough: the critical figure after the last recording must have
        // arrived too. An unfinished run still gets its column, with dashes for what is missing.
        run.finished = WIFEXITED(status) && WEXITSTATUS(status) == 0 && run.figures.critical.contains(recordings);
        if (!run.finished) {
            std::fprintf(stderr, "the %s run did not finish (wait status %d)\n", run.title, status);
            all_finished = false;
        }
    }

    std::printf("\nanonymous memory of the web process (KiB) over %d recordings of %d minutes each, after a hidden\n"
                "start (HUD and review pages) and ten short dictations, the HUD shown while the key is held, then\n"
                "done and hidden; beside each road its floor, bare pages fed the same events the same way:\n",
                recordings, minutes);
    std::printf("  %-44s", "");
    for (const Run& run : runs) std::printf(" %14s", run.title);
    std::printf("\n");
    // value is called once for each run with its Figures and returns the text of that cell.
    auto row = [&](const std::string& title, auto value) {
        std::printf("  %-44s", title.c_str());
        for (const Run& run : runs) std::printf(" %14s", value(run.figures).c_str());
        std::printf("\n");
    };
    // Picks one of the checkpoint maps by member pointer, so one helper serves rows of different
    // figures.
    auto at = [](auto member, int key) {
        return [member, key](const Figures& f) { return text_of(find(f.*member, key)); };
    };
    // The difference between two checkpoints after the critical release: 50,000 KiB, then 50,600
    // KiB, prints 600. If either is missing the cell is a dash.
    auto released_rise = [](int from, int to) {
        return [from, to](const Figures& f) {
            auto a = find(f.critical, from), b = find(f.critical, to);
            return a && b ? std::to_string(*b - *a) : std::string("-");
        };
    };
    row("pages loaded", [](const Figures& f) { return text_of(f.loaded); });
    row("before the first recording, settled", at(&Figures::settled, 0));
    row("  then after the engine's gentle release", at(&Figures::gentle, 0));
    row("  then after its critical release", at(&Figures::critical, 0));
    row("  live JavaScript objects", at(&Figures::objects, 0));
    for (int r = 1; r <= recordings; ++r) {
        std::printf("  recording %d\n", r);
        row("  level / transcript events", [r](const Figures& f) {
            auto it = f.events.find(r);
            return it == f.events.end() ? std::string("-")
                                        : std::to_string(it->second.first) + "/" + std::to_string(it->second.second);
        });
        row("  behind its pace at most (ms)", at(&Figures::behind_ms, r));
        // pick is called only on a list that is not empty, which min_element, max_element and
        // back() below rely on.
        auto minute = [r](auto pick) {
            return [r, pick](const Figures& f) {
                auto it = f.minutes.find(r);
                return it == f.minutes.end() || it->second.empty() ? std::string("-") : std::to_string(pick(it->second));
            };
        };
        row("  each minute: least", minute([](const std::vector<long long>& v) { return *std::min_element(v.begin(), v.end()); }));
        row("    most", minute([](const std::vector<long long>& v) { return *std::max_element(v.begin(), v.end()); }));
        // Readings are kept in the order they were printed, so the last is the latest.
        row("    at its last minute", minute([](const std::vector<long long>& v) { return v.back(); }));
        row("  done and hidden, settled", at(&Figures::settled, r));
        row("    then after the engine's gentle release", at(&Figures::gentle, r));
        row("    then after its critical release", at(&Figures::critical, r));
        row("    the critical release's, minus before it", released_rise(r - 1, r));
        row("  live JavaScript objects", at(&Figures::objects, r));
    }
    if (recordings > 1)
        row("critical release's, last minus first recording", released_rise(1, recordings));
    std::printf("goal: after each recording the critical release leaves <= 1024 KiB above what it left before it,\n"
                "and no rise from the first recording to the last\n");
    std::printf("(the releases are the engine's own, made at once: the gentle one it makes every few seconds past\n"
                "the conservative threshold of its memory-pressure settings, the critical one past the strict one;\n"
                "the live objects are counted after a full collection, before the releases)\n");
    // Only an unfinished run changes the result; a missed goal shows in the table alone.
    return all_finished ? 0 : 1;
}

}  // namespace vornask
