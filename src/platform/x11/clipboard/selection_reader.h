#pragma once
// Reads what another program (or our own owner thread) offers on a
// selection, through a connection of its own used by one thread at a time.
// Every wait is bounded: an owner that never answers, or dies halfway
// through a large answer, costs at most a fixed time, and a whole snapshot
// at most `kSnapshotTimeLimit` however many targets are offered. A single
// read ends at its own stop too, since an owner may send a large answer in
// as many tiny pieces as it likes, each just in time. Until that stop a
// read waits for its answers however late they come: an owner busy when it
// was asked (GTK encodes a picture only when asked for it) has not refused,
// and only a refusal means the data is not there.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "platform/x11/clipboard/selection_contents.h"

namespace vornask {

// A snapshot that would take longer than this, or convert more targets,
// ends incomplete. The time is for the slowest owners in common use: a GTK 3
// program encodes a picture anew for each of the forms it offers, and handed
// over a 2560x1600 photo (4.9 MB as PNG, 46 MB in all its forms) in 2.5 to
// 12.1 s on a machine loaded two to three times over, 9.1 s at five to seven
// times, and a 1920x1200 one in 1.2 to 4.3 s, 6.5 s at five to seven times
// (bench_clipboard_snapshot). An owner that never answers costs the paste
// this long before the text is typed instead.
inline constexpr std::chrono::milliseconds kSnapshotTimeLimit{20000};
inline constexpr std::size_t kSnapshotTargetLimit = 100;

// Where a read gives up: at `until`, or within moments of `*cancel` being
// set (from any thread).
struct ReadStop {
    std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max();
    const std::atomic<bool>* cancel = nullptr;

    bool reached() const {
        return (cancel && cancel->load()) || std::chrono::steady_clock::now() >= until;
    }
};

// Why a read brought nothing back.
enum class ReadMiss {
    unavailable,  // no owner, or the owner said it has no such data
    unanswered,   // no answer came within the wait for one
    too_large,    // more than the budget
    stopped,      // the read's stop came first
};

// A miss's name, for what reports it.
inline const char* read_miss_name(ReadMiss miss) {
    switch (miss) {
    case ReadMiss::unavailable: return "unavailable";
    case ReadMiss::unanswered: return "unanswered";
    case ReadMiss::too_large: return "too large";
    case ReadMiss::stopped: return "stopped";
    }
    return "?";
}

struct SelectionSnapshot {
    enum class Outcome {
        saved,       // contents holds every target the owner offered and did not refuse
        incomplete,  // a target offered was not had (logged); nothing kept
        unreadable,  // the owner did not say what it offers
        too_large,   // the targets together exceed the budget
    };
    Outcome outcome = Outcome::unreadable;
    // Only a saved snapshot keeps any; empty when the selection had no owner.
    SelectionContents contents;
};

class SelectionReader {
public:
    using Duration = std::chrono::milliseconds;

    static Result<std::unique_ptr<SelectionReader>> open(const char* display_name = nullptr);
    ~SelectionReader();
    SelectionReader(const SelectionReader&) = delete;
    SelectionReader& operator=(const SelectionReader&) = delete;

    // How long one answer (or one piece of a large answer) may take in a
    // read whose stop sets no time.
    void set_answer_wait(Duration wait);

    // Limits of a snapshot other than the defaults (tests).
    void set_snapshot_limits(Duration time_limit, std::size_t target_limit);

    // Saves every target the owner offers, at most `budget` bytes together
    // as held in memory. A target the owner refuses has no such form and is
    // left out. The first target offered that is not had otherwise
    // (unanswered, broken off, or beyond the snapshot's limits) ends it
    // incomplete, with the target named in the log. Every answer may take
    // until the snapshot's time limit, or until `*cancel` is set.
    SelectionSnapshot snapshot(SelectionName which, std::size_t budget,
                               const std::atomic<bool>* cancel = nullptr);

    // The names of the targets offered; none when the owner did not answer,
    // or they were not all named, before `stop`.
    std::optional<std::vector<std::string>> targets(SelectionName which, const ReadStop& stop);

    // One target's answer, at most `budget` bytes.
    expected<SelectionTarget, ReadMiss> read(SelectionName which, const std::string& target,
                                             std::size_t budget, const ReadStop& stop);

    // The selection as UTF-8 text (UTF8_STRING, else STRING). An owner
    // whose targets name no text type is not asked for it: unavailable.
    // However many targets it lists, none is named.
    expected<std::string, ReadMiss> read_text(SelectionName which, std::size_t budget,
                                              const ReadStop& stop);

private:
    struct Impl;
    explicit SelectionReader(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace vornask
