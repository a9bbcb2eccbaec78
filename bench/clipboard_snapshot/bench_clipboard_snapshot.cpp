// How long the clipboard's snapshot takes while a GTK 3 program holds a
// picture: each target GTK offers, read twice (GTK encodes the picture anew
// in each form it is asked for), and the whole snapshot with the program's
// own limits, beside its time limit. Then an owner that lists 130,000
// targets: how soon the snapshot and a read of the text (command mode's,
// with its 2 s) end, beside their limits. The load average is printed with
// each set of figures: run it on a quiet machine and beside a build.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "desktop_clients.h"
#include "platform/x11/clipboard/selection_reader.h"
#include "scripted_owner.h"

using namespace vornask;
using SteadyClock = std::chrono::steady_clock;

namespace {

// The same figure caps every single read and each whole snapshot. It is 67,108,864 bytes, so in
// the decimal megabytes printed below a full budget would show as 67.1 MB.
constexpr std::size_t kBudget = 64u << 20;  // the program's snapshot budget
constexpr int kSnapshotRounds = 3;

double ms_since(SteadyClock::time_point start) {
    return std::chrono::duration<double, std::milli>(SteadyClock::now() - start).count();
}

// Takes the first two fields of /proc/loadavg, the 1 and 5 minute averages. If the file can't be
// read, both strings stay empty and the line is still printed with blanks in their place.
std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five;
    file >> one >> five;
    return one + " (1 min), " + five + " (5 min) on " + std::to_string(sysconf(_SC_NPROCESSORS_ONLN)) + " cores";
}

// The switch has no default, so a compiler that warns about unhandled enumerators can point out a
// new outcome. The "?" is reached only by a value that no case names.
const char* outcome_name(SelectionSnapshot::Outcome outcome) {
    switch (outcome) {
    case SelectionSnapshot::Outcome::saved:
        return "saved";
    case SelectionSnapshot::Outcome::incomplete:
        return "incomplete";
    case SelectionSnapshot::Outcome::unreadable:
        return "unreadable";
    case SelectionSnapshot::Outcome::too_large:
        return "too large";
    }
    return "?";
}

// The deadline is counted from the moment of the call, so call this anew for each read. A stored
// result would make all the reads share one ten-minute allowance.
ReadStop far_off() { return ReadStop{SteadyClock::now() + std::chrono::minutes(10), nullptr}; }

// These targets belong to the selection protocol itself and carry no form of the picture, so they
// are kept out of the timings and the target count.
bool is_meta(const std::string& target) {
    return target == "TARGETS" || target == "MULTIPLE" || target == "TIMESTAMP" || target == "SAVE_TARGETS";
}

struct PictureCase {
    const char* what;
    DesktopClient::Picture picture;
};

// One picture: each target read twice, then whole snapshots.
bool measure_picture(const std::string& folder, const PictureCase& c) {
    std::printf("\n== %s: %dx%d, grain %d (load %s)\n", c.what, c.picture.width, c.picture.height,
                c.picture.grain, load_average().c_str());
    DesktopClient client(folder, c.picture);
    // up() is tested first, so a client that failed to start is reported at once and doesn't use
    // up the five-minute wait.
    if (!client.up() || !wait_until([&] { return client.started(); }, std::chrono::minutes(5))) {
        std::fprintf(stderr, "the GTK picture never reached the clipboard:%s\n", client.trouble().c_str());
        return false;
    }
    auto reader = SelectionReader::open();
    if (!reader) {
        std::fprintf(stderr, "no reader: %s\n", reader.error().c_str());
        return false;
    }
    auto offered = (*reader)->targets(SelectionName::clipboard, far_off());
    if (!offered) {
        std::fprintf(stderr, "the GTK program did not list its targets\n");
        return false;
    }
    // Both totals grow before a read is checked for failure, so the time spent on unanswered
    // targets counts too. Reads of 9 ms and then 12 ms add 9 to first_total and 12 to
    // slowest_total.
    double first_total = 0, slowest_total = 0;
    std::size_t targets = 0, refused = 0, bytes_total = 0;
    std::printf("  %-26s %10s %9s %9s  %s\n", "target", "bytes", "1st ms", "2nd ms", "the two answers");
    for (const std::string& target : *offered) {
        if (is_meta(target)) continue;
        ++targets;
        auto start = SteadyClock::now();
        auto first = (*reader)->read(SelectionName::clipboard, target, kBudget, far_off());
        const double first_ms = ms_since(start);
        start = SteadyClock::now();
        auto second = (*reader)->read(SelectionName::clipboard, target, kBudget, far_off());
        const double second_ms = ms_since(start);
        first_total += first_ms;
        slowest_total += std::max(first_ms, second_ms);
        if (!first) {
            // Adds one only for `unavailable`. Any other miss is printed by name and still counts
            // among the targets, but not as refused.
            refused += first.error() == ReadMiss::unavailable;
            std::printf("  %-26s %10s %9.1f %9.1f  %s\n", target.c_str(), read_miss_name(first.error()), first_ms,
                        second_ms, second ? "the second was answered" : "");
            continue;
        }
        bytes_total += first->bytes.size();
        // Bytes are compared only when the lengths match. Otherwise this stays 0, which is why the
        // print below tests for a missing answer and for unequal lengths before it reads 0 as
        // "same bytes".
        std::size_t differing = 0;
        if (second && second->bytes.size() == first->bytes.size())
            for (std::size_t i = 0; i < first->bytes.size(); ++i) differing += first->bytes[i] != second->bytes[i];
        std::printf("  %-26s %10zu %9.1f %9.1f  %s\n", target.c_str(), first->bytes.size(), first_ms, second_ms,
                    !second                                       ? "the second was not answered"
                    : second->bytes.size() != first->bytes.size() ? "differ in length"
                    : differing == 0                              ? "same bytes"
                                                                  : (std::to_string(differing) + " bytes differ").c_str());
    }
    std::printf("  %zu targets (%zu refused), %.1f MB in all; one read of each: %.0f ms, the slower of two: %.0f ms\n",
                targets, refused, bytes_total / 1e6, first_total, slowest_total);

    std::vector<double> times;
    for (int round = 0; round < kSnapshotRounds; ++round) {
        const auto start = SteadyClock::now();
        SelectionSnapshot saved = (*reader)->snapshot(SelectionName::clipboard, kBudget);
        // The time is taken before printing, so the output isn't part of the figure.
        times.push_back(ms_since(start));
        std::printf("  snapshot %d: %s, %zu targets, %.1f MB, %.0f ms\n", round + 1, outcome_name(saved.outcome),
                    saved.contents.size(), contents_size(saved.contents) / 1e6, times.back());
    }
    // Dereferencing max_element needs at least one entry, so kSnapshotRounds must stay above zero.
    std::printf("  snapshot: slowest %.0f ms beside its time limit of %lld ms (load %s)\n",
                *std::max_element(times.begin(), times.end()),
                static_cast<long long>(kSnapshotTimeLimit.count()), load_average().c_str());
    // What the whole would take without the time limit.
    (*reader)->set_snapshot_limits(std::chrono::minutes(10), kSnapshotTargetLimit);
    // This run has to follow the timed rounds, because the longer limit is set on the same reader.
    // The next picture opens its own reader. The byte budget still applies here, so lifting the
    // time limit alone need not give a complete snapshot.
    const auto start = SteadyClock::now();
    SelectionSnapshot whole = (*reader)->snapshot(SelectionName::clipboard, kBudget);
    std::printf("  without a time limit: %s, %zu targets, %.1f MB, %.0f ms\n", outcome_name(whole.outcome),
                whole.contents.size(), contents_size(whole.contents) / 1e6, ms_since(start));
    return true;
}

// An owner that lists 130,000 targets, its text among them.
void measure_many_targets() {
    std::printf("\n== an owner that lists 130,000 targets (load %s)\n", load_average().c_str());
    // The text is the first offer and the loop starts at 1, so 1 + 129,999 offers make the
    // 130,000.
    std::vector<ScriptedOwner::Offer> offers{{"UTF8_STRING", 8, 5}};
    for (int i = 1; i < 130'000; ++i) offers.push_back({"application/x-many-" + std::to_string(i), 8, 4});
    ScriptedOwner owner(std::move(offers));
    auto reader = SelectionReader::open();
    if (!reader) return;
    auto start = SteadyClock::now();
    SelectionSnapshot saved = (*reader)->snapshot(SelectionName::clipboard, kBudget);
    std::printf("  snapshot: %s after %.0f ms (its limits: %zu targets, %lld ms)\n", outcome_name(saved.outcome),
                ms_since(start), kSnapshotTargetLimit, static_cast<long long>(kSnapshotTimeLimit.count()));
    // The closing reference line in main spells this out as 2000 ms; change the two together.
    constexpr auto kCommandReadTime = std::chrono::seconds(2);
    start = SteadyClock::now();
    // The deadline is built from `start`, so the printed time and the allowance begin at the same
    // instant.
    auto text = (*reader)->read_text(SelectionName::clipboard, 256 * 1024, {start + kCommandReadTime, nullptr});
    std::printf("  text read with command mode's 2 s: %s after %.0f ms\n",
                text ? ("\"" + *text + "\"").c_str() : read_miss_name(text.error()), ms_since(start));
    // Restarting the clock gives the list of names its own full 2 s, whatever the text read used.
    start = SteadyClock::now();
    auto names = (*reader)->targets(SelectionName::clipboard, {start + kCommandReadTime, nullptr});
    std::printf("  target names with the same 2 s: %s after %.0f ms\n",
                names ? (std::to_string(names->size()) + " names").c_str() : "none", ms_since(start));
}

}  // namespace

int main() {
    // A value already in the environment wins, even an empty one. This runs before the first
    // client is created.
    if (!std::getenv("VORNASK_SOURCE_DIR")) setenv("VORNASK_SOURCE_DIR", VORNASK_SOURCE_TREE, 1);
    // mkdtemp writes the final name over the X's, so this must be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/vornask-bench-snapshot-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const PictureCase pictures[] = {
        {"small", {64, 48, 8}},
        {"640x480", {640, 480, 8}},
        {"1920x1200", {1920, 1200, 8}},
        {"about 4 MB as PNG", {2560, 1600, 4}},
        {"a 12 MP photo, beyond the budget", {4000, 3000, 8}},
    };
    // The first picture that can't be set up ends the program with status 1, skipping the later
    // pictures and the many-targets case. Slow or incomplete snapshots are only printed and don't
    // affect the status.
    for (const PictureCase& c : pictures)
        if (!measure_picture(folder, c)) return 1;
    measure_many_targets();
    std::printf("\nreference: the snapshot's time limit %lld ms; command mode's text read 2000 ms\n",
                static_cast<long long>(kSnapshotTimeLimit.count()));
    return 0;
}
