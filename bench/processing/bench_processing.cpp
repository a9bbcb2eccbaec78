// Segment processing with services that answer at once and a desktop that
// takes the text at once.
//  (a) From the stopped recording handed to the launcher to the text in the
//      target program, for a 3 s dictation that is polished and pasted. The
//      one fixed wait on that road is the insertion's 20 ms before the paste
//      chord (nothing is held down, so there is no wait for modifier keys;
//      putting the clipboard back comes after the text is in). Our own
//      overhead is the time beyond it.
//  (b) Resident memory after 1,000 runs of process_segment against after 10,
//      with the history written to an in-memory database as the program
//      does.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <vector>

#include "core/log.h"
#include "dictation/processing.h"
#include "history/history_db.h"
#include "support/quiet_desktop.h"

using namespace vornask;
using WallClock = std::chrono::steady_clock;

namespace {

constexpr double kFixedWaitMs = 20.0;  // before the paste chord

// A desktop held in memory: what is written to the clipboard is what a read gives back, and a key
// chord counts as the text's arrival. The mutex guards text_in, which the run sets and
// release_to_text() clears and reads.
class InstantDesktop final : public InsertionPlatform {
public:
    std::mutex mutex;
    std::condition_variable arrived;
    std::optional<WallClock::time_point> text_in;

    std::uint64_t clipboard_sequence(Selection) override { return sequence_; }
    // Each write raises the number that clipboard_sequence() reports, whichever selection is
    // meant: the first write returns 2, and the next query gives 2 as well.
    Result<std::uint64_t> write_clipboard_text(Selection, const std::string& text, bool) override {
        clipboard_ = text;
        return ++sequence_;
    }
    SnapshotOutcome snapshot_clipboard(Selection, std::size_t, const std::atomic<bool>&) override { return {}; }
    Result<void> restore_clipboard(Selection, const ClipboardSnapshot&) override { return {}; }
    ClipboardText read_clipboard_text(std::size_t, const ClipboardReadStop&) override {
        return {ClipboardText::Kind::text, clipboard_};
    }
    Result<std::vector<std::string>> clipboard_formats(const ClipboardReadStop&) override {
        return std::vector<std::string>{};
    }
    std::optional<std::string> read_clipboard_format(const std::string&, std::size_t,
                                                     const ClipboardReadStop&) override {
        return std::nullopt;
    }
    Result<void> send_chord(const KeyChord&) override {
        std::lock_guard lock(mutex);
        // Stamped for any chord, without looking at its keys; a later chord in the same round
        // would replace the time.
        text_in = WallClock::now();
        arrived.notify_all();
        return {};
    }
    // Typed text sets no time, so only a paste counts as arrival; a round that typed instead would
    // end in the error exit of release_to_text().
    Result<void> type_text(std::u32string_view) override { return {}; }
    bool modifiers_down() override { return false; }
    // The same three values as the target given to every run below, so the target is always the
    // program in front. Change them together.
    ForegroundTarget foreground_target() override { return {"gedit", 4242, 0x3c00007}; }
    bool focus_window(WindowId) override { return true; }
    std::optional<std::string> process_image_path(std::uint32_t) override { return std::nullopt; }
    int process_elevation(std::uint32_t) override { return 0; }
    std::uint32_t own_pid() override { return 100; }

private:
    std::string clipboard_;
    std::uint64_t sequence_ = 1;
};

class NoWindows final : public WindowList {
public:
    std::vector<TopLevelWindow> top_level_windows() override { return {}; }
};

class NoMicrophones final : public AudioBackend {
public:
    Result<std::vector<std::unique_ptr<CaptureDevice>>> input_devices() override {
        return std::vector<std::unique_ptr<CaptureDevice>>{};
    }
    std::unique_ptr<CaptureDevice> default_input_device() override { return nullptr; }
};

// Runs the HUD's timed hides at once, so that none pile up between runs.
class AtOnce final : public Timers {
public:
    // The work runs on the caller's thread and is finished before this returns.
    void run_after(std::chrono::milliseconds, std::function<void()> work) override { work(); }
};

// Real time without the waits, for the memory loop.
class NoWaitClock final : public Clock {
public:
    DictationInstant now() override { return DictationClock::now(); }
    // Returning at once matters over 1,000 runs: the 20 ms before each paste alone would add up to
    // 20 s.
    void sleep_for(std::chrono::milliseconds) override {}
};

// 48,000 samples for 3 s mean 16,000 a second: half a second of silence, then a sine of about 127
// Hz. Its peak of 8000 fits well inside 16 bits.
RecordedAudio three_seconds_of_speech() {
    RecordingSamples samples(48'000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = i < 8'000 ? 0 : static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
    return {std::move(samples), "USB 麦克风", std::nullopt};
}

// The second field of statm is the resident size in pages: 5,000 pages of 4,096 bytes give 20,000
// KiB. An unreadable file gives 0.
std::size_t resident_kib() {
    std::ifstream statm("/proc/self/statm");
    std::size_t pages_total = 0, pages_resident = 0;
    statm >> pages_total >> pages_resident;
    return pages_resident * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) / 1024;
}

// Plays the settings, login, remote services and history writer itself and owns the other parts a
// run needs, so one object carries a whole setup. It must outlive every run started with its
// context.
struct Bench final : SettingsSource, Login, RemoteServices, HistoryWriter {
    // Members are built in the order they are declared below, not in the order of this list. The
    // desktop, HUD platform, events and timers therefore stand before the parts built from them,
    // and context, which is handed nearly all of them, stands last; moving a declaration can hand
    // out an object that is not built yet.
    explicit Bench(Clock& clock)
        : hud(events, hud_platform, timers),
          clipboard(desktop, clock),
          foreground(desktop),
          inserter(clipboard, foreground, hud, cues),
          selection_reader(clipboard, foreground),
          review(inserter, foreground, hud, clock),
          history(open_memory_history_db()),
          context{*this, *this, *this, *this, events, clock, hud,
                  foreground, inserter, selection_reader, review, desktop,
                  cues, windows, hotkeys, keys, audio} {
        settings = default_settings();
        settings.stt.provider = SpeechProvider::siliconflow;
        settings.llm.provider = LlmProvider::custom;
        // No request goes to this URL, because chat() below answers without looking at its
        // settings.
        settings.llm.base_url = "http://127.0.0.1:9/v1";
        settings.llm.model = "m";
        settings.general.sounds = false;
    }

    Settings settings_copy() const override { return settings; }
    std::optional<std::string> token() const override { return std::nullopt; }
    BuiltinServices builtin_services() const override { return {}; }
    // The transcript comes without punctuation and chat() returns it with punctuation, so the raw
    // and the polished text can be told apart.
    Result<std::string> upload(const SttEndpoint&, std::span<const std::int16_t>,
                               const std::atomic<bool>&) override {
        return std::string("明天下午三点开会记得带上季度报告");
    }
    // Jobs here carry a finished recording and no live stream, so the live calls have nothing to
    // offer and only report failure.
    Result<LiveStream> start_live(const SttEndpoint&, LiveTextCallback) override { return fail("x"); }
    LiveFinisher live_finisher() override {
        return [](LiveStream, const std::function<bool()>&) { return live_failure("x"); };
    }
    Result<std::string> chat(const LlmSettings&, std::string_view, std::string_view,
                             const std::atomic<bool>&) override {
        return std::string("明天下午三点开会，记得带上季度报告。");
    }
    void record(const HistoryEntry& entry) override {
        record_history(history, settings.general.history_limit, entry, events);
    }
    // A fixed moment, so the runs do not differ by their time stamps.
    std::int64_t unix_ms() const override { return 1'700'000'000'000; }

    InstantDesktop desktop;
    QuietHud hud_platform{MonitorWorkArea{{0, 0, 1920, 1040}, 96}};
    QuietCues cues;
    QuietEvents events;
    AtOnce timers;
    Hud hud;
    ClipboardWork clipboard;
    Foreground foreground;
    Inserter inserter;
    SelectedTextReader selection_reader;
    ReviewSlot review;
    HistoryDb history;
    Settings settings;
    // The controller's parts, which a run never reaches.
    NoWindows windows;
    HotkeyStateCell hotkeys;
    NoPhysicalKeys keys;
    NoMicrophones audio;
    DictationContext context;
};

// Takes a copy, so the caller's order is kept. The list must not be empty; for an even count it
// returns the upper of the two middle values, which for 50 rounds is index 25.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Times 50 rounds, one after the other, through the launcher. The real clock is used, so the fixed
// wait is truly spent and can be subtracted at the end.
void release_to_text() {
    Bench bench(system_clock());
    // Declared after the bench, so it is destroyed before the parts it works with.
    ProcessingLauncher launch = make_processing_launcher(bench.context);
    const RecordedAudio audio = three_seconds_of_speech();
    const ForegroundTarget target{"gedit", 4242, 0x3c00007};
    std::vector<double> took;
    for (int round = 0; round < 50; ++round) {
        // A new channel for each round, so the event received below can only come from this
        // round's run.
        auto [tx, rx] = make_channel<ControllerEvent>();
        {
            std::lock_guard lock(bench.desktop.mutex);
            // Without this the time of the round before could pass for this round's, and a paste
            // that never came would go unnoticed.
            bench.desktop.text_in.reset();
        }
        // The controller hands the recording on as it is; the copy that each
        // round needs is made before the clock starts.
        std::optional<RecordedAudio> recording = audio;
        const auto handed = WallClock::now();
        // The cancel flag and the delivery claim are made anew for each job, so no state of an
        // earlier delivery carries over.
        ProcessingJob job{.inbox = tx,
                          .serial = static_cast<std::uint64_t>(round),
                          .mode = RecordingMode::dictation,
                          .target = target,
                          .button = false,
                          .live = std::nullopt,
                          .audio = std::move(recording),
                          .cancel = std::make_shared<std::atomic<bool>>(false),
                          .claim = std::make_shared<DeliveryClaim>()};
        launch(std::move(job));
        (void)rx.recv();  // the run's end, so that runs never overlap
        // The time was set under this mutex by the run, so it is read under it too.
        std::lock_guard lock(bench.desktop.mutex);
        if (!bench.desktop.text_in) {
            std::fprintf(stderr, "the text never reached the target\n");
            std::exit(1);
        }
        // Counted from the hand-over to the chord; whatever the run does after the paste is left
        // out.
        took.push_back(std::chrono::duration<double, std::milli>(*bench.desktop.text_in - handed).count());
    }
    // A median of 21.5 ms, for example, leaves 1.5 ms of overhead beyond the fixed 20 ms.
    const double m = median(took);
    std::printf("release to text (3 s dictation, polished, pasted): median %6.2f ms; fixed wait %4.1f ms "
                "(before the paste chord); our own overhead %6.2f ms  (goal <= 30 ms)\n",
                m, kFixedWaitMs, m - kFixedWaitMs);
}

// Calls process_segment directly, without launcher or channel, so each run is over before the next
// begins. All runs share one bench, and anything they leave behind in it adds up in the second
// reading.
void memory_after_runs() {
    NoWaitClock clock;
    Bench bench(clock);
    const RecordedAudio audio = three_seconds_of_speech();
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    auto run = [&] {
        process_segment(bench.context, RecordingMode::dictation, audio, std::nullopt, {"gedit", 4242, 0x3c00007}, true, cancel);
    };
    // The first ten runs take in what is allocated once, so that it counts in the baseline and not
    // as growth.
    for (int i = 0; i < 10; ++i) run();
    const std::size_t after_10 = resident_kib();
    // Counting on from 10 makes 1,000 runs in total, not 1,010.
    for (int i = 10; i < 1000; ++i) run();
    const std::size_t after_1000 = resident_kib();
    // Converted before subtracting, because the unsigned sizes would wrap if memory had shrunk.
    // From 20,000 to 20,500 KiB gives +2.50 %.
    const double growth = 100.0 * (static_cast<double>(after_1000) - static_cast<double>(after_10)) /
                          static_cast<double>(after_10);
    std::printf("resident memory after 10 runs %zu KiB, after 1000 runs %zu KiB: %+.2f %%  (goal: within 5 %%)\n",
                after_10, after_1000, growth);
}

}  // namespace

// The goals are only printed beside the figures and do not affect the exit status; a text that
// never arrives ends the program with 1 before the memory part starts.
int main() {
    set_log_to_stderr(false);
    release_to_text();
    memory_after_runs();
    return 0;
}
