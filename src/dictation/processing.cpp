/*
 * Takes one recording from the microphone's samples to finished text on a thread of its own. The
 * launcher starts a job, the thread body runs it under a guard against exceptions, and the guard's
 * closing step reports the end to the controller. Within a run, the gate, recognition and the
 * language model follow one another, each filling in the same history entry, and a step that
 * yields nothing ends the run before delivery. The shared cancel flag is read again after each
 * slow call, before its result is looked at.
 */
#include "dictation/processing.h"

#include <memory>

#include "audio/analysis.h"
#include "core/log.h"
#include "core/text.h"
#include "core/background_jobs.h"
#include "core/thread.h"
#include "dictation/processing_delivery.h"
#include "dictation/processing_gate.h"
#include "dictation/processing_hud.h"
#include "dictation/processing_language.h"
#include "dictation/processing_recognition.h"

namespace vornask {

namespace {

using std::chrono::milliseconds;

constexpr milliseconds kGateHudTime{4500};
constexpr milliseconds kEmptyHudTime{4000};
constexpr milliseconds kAbortHudTime{3000};

// A clock reading earlier than `since` gives 0, so the history never holds a negative duration.
std::int64_t elapsed_ms(Clock& clock, DictationInstant since) {
    auto elapsed = std::chrono::duration_cast<milliseconds>(clock.now() - since).count();
    return elapsed < 0 ? 0 : elapsed;
}

// What the language-model step leaves for delivery; none when the run ends.
struct Worded {
    std::string text;
    std::optional<std::string> note;
};

class Run {
public:
    // The settings are copied once, so a change made during the run does not reach it. Target,
    // flag and callback are kept by reference and must outlive the object.
    Run(DictationContext& context, RecordingMode mode, const ForegroundTarget& target,
        const CancelFlag& cancel, DeliveryClaim* claim, const std::function<void()>& text_in)
        : context_(context),
          settings_(context.settings.settings_copy()),
          mode_(mode),
          target_(target),
          cancel_(cancel),
          claim_(claim),
          text_in_(text_in),
          hud_(context.hud, context.cues, *cancel) {}

    void go(std::optional<RecordedAudio> audio, std::optional<LiveStream> live, bool insert);

private:
    bool cancelled() const { return cancel_->load(); }
    // A failure the history keeps: logged with `what`, recorded, and shown
    // as the bare message.
    void fail_with_row(std::string_view what, const std::string& error);
    std::optional<Worded> polish(const std::string& transcript, const AppRule* rule,
                                 const PromptContext& context);
    std::optional<Worded> rewrite(const std::string& transcript, const PromptContext& context);

    DictationContext& context_;
    const Settings settings_;
    const RecordingMode mode_;
    const ForegroundTarget& target_;
    const CancelFlag& cancel_;
    DeliveryClaim* const claim_;
    const std::function<void()>& text_in_;
    RunHud hud_;
    // Filled in step by step, so a failure row also carries whatever was known by then. Delivery
    // moves it out, which makes that the last use.
    HistoryEntry entry_;
};

// Writes the row without testing the cancel flag, so callers test it first; the HUD message tests
// it again by itself.
void Run::fail_with_row(std::string_view what, const std::string& error) {
    log_error(std::string(what) + error);
    entry_.status = "error";
    entry_.error = error;
    context_.history.record(entry_);
    hud_.error(settings_, mode_, error);
}

// The early ends (no audio, too short, stopped by the gate, empty transcript) leave no history
// row; a failed recognition does.
void Run::go(std::optional<RecordedAudio> audio, std::optional<LiveStream> live, bool insert) {
    entry_.created_at = std::max<std::int64_t>(context_.history.unix_ms(), 0);
    entry_.mode = std::string(recording_mode_name(mode_));
    entry_.app_exe = target_.exe_name;

    if (!audio) {
        hud_.error(settings_, mode_, "没有录到声音");
        return;
    }
    // Sixteen samples count as one millisecond: 8000 samples give 500 ms, and a remainder below 16
    // is dropped.
    const std::uint64_t audio_ms = audio->samples.size() / 16;
    entry_.audio_ms = static_cast<std::int64_t>(audio_ms);
    // A recording of exactly the minimum length goes on; a shorter one ends without any message.
    if (audio_ms < settings_.general.min_record_ms) {
        hud_.hide();
        return;
    }

    const LevelReport level = analyze_recording(audio->samples);
    // A device error alone does not end the run: if the captured sound passes the gate it is still
    // recognised, and only the log tells of the error.
    if (audio->error)
        log_warn("录音过程中麦克风「" + audio->device + "」出错：" + *audio->error);
    if (auto gate = audio_gate_message(level, *audio)) {
        log_warn(*gate);
        hud_.show_for(make_hud_state(HudPhase::warn, mode_, "", *gate), kGateHudTime);
        return;
    }

    hud_.show(make_hud_state(HudPhase::working, mode_, "", "识别中…"));
    const DictationInstant stt_started = context_.clock.now();
    Result<std::string> recognised =
        recognise(context_, settings_, audio->samples, std::move(live), level.hasVoice, cancel_);
    // Tested before the result, because a cancelled request comes back as a failure and would
    // otherwise be recorded as one.
    if (cancelled()) return;
    entry_.stt_ms = elapsed_ms(context_.clock, stt_started);
    if (!recognised) {
        fail_with_row("识别失败：", recognised.error());
        return;
    }
    const std::string transcript = std::move(*recognised);
    entry_.raw_text = transcript;
    if (trim(transcript).empty()) {
        const std::string message = empty_transcript_message(level.hasVoice, audio->device);
        log_warn(message);
        hud_.show_for(make_hud_state(HudPhase::warn, mode_, "", message), kEmptyHudTime);
        return;
    }

    // Null when no rule matches. The pointer travels on to delivery, where the rule may also
    // choose the insert method.
    const AppRule* rule = match_app_rule(settings_.rules, target_.exe_name);
    PromptContext context{target_.exe_name, std::nullopt};
    if (rule) context.style = rule->style;

    // A command ignores the rule's polish choice, but the rule's style still reaches its prompt
    // through `context`.
    std::optional<Worded> worded =
        mode_ == RecordingMode::command ? rewrite(transcript, context) : polish(transcript, rule, context);
    if (!worded || cancelled()) return;

    entry_.final_text = worded->text;
    // A note marks text that went through unpolished for a reason worth telling, hence "fallback";
    // a transcript left as it is without a note counts as "ok".
    entry_.status = worded->note ? "fallback" : "ok";
    FinishedText finished{mode_, worded->text, "", worded->note, rule ? rule->name : "", rule};
    if (settings_.appearance.show_diff && mode_ == RecordingMode::dictation) finished.hud_raw = transcript;
    log_info(std::string(mode_ == RecordingMode::command ? "改写" : "听写") + "完成：" +
             (target_.exe_name.empty() ? std::string("未知程序") : target_.exe_name) + " · 音频 " +
             std::to_string(entry_.audio_ms) + "ms · 识别 " + std::to_string(entry_.stt_ms) +
             "ms · 模型 " + std::to_string(entry_.llm_ms) + "ms");
    // A quit that came first has dropped the run, and said so.
    if (claim_ && !claim_->take()) return;
    deliver(context_, settings_, hud_, finished, target_, insert, std::move(entry_), *cancel_, text_in_);
}

// Falls back to the transcript whenever the model cannot help, so dictated words are not lost;
// only a cancel returns none.
std::optional<Worded> Run::polish(const std::string& transcript, const AppRule* rule,
                                  const PromptContext& context) {
    if (!polish_wanted(rule, settings_)) return Worded{transcript, std::nullopt};
    const Availability llm_service = context_.login.builtin_services().llm;
    if (!llm_available(settings_.llm, context_.login.token(), llm_service)) {
        // Only the missing login is told to the user. Any other unavailable model lets the
        // transcript through without a note.
        if (settings_.llm.provider.value() == LlmProvider::builtin && !context_.login.token())
            return Worded{transcript, "没有润色：还没登录 Vornask 账号"};
        return Worded{transcript, std::nullopt};
    }

    hud_.show(make_hud_state(HudPhase::working, RecordingMode::dictation, transcript, "润色中…"));
    const DictationInstant started = context_.clock.now();
    auto [system, user] = build_polish_messages(settings_, transcript, context);
    Result<std::string> reply = context_.remote.chat(settings_.llm, system, user, *cancel_);
    entry_.llm_ms = elapsed_ms(context_.clock, started);
    if (cancelled()) return std::nullopt;
    if (!reply) {
        log_warn("润色失败，改用原文：" + reply.error());
        // The error stays in the row although its status becomes "fallback", not "error".
        entry_.error = reply.error();
        return Worded{transcript, "润色失败，已输入原文"};
    }
    if (reply->empty() || polish_looks_wrong(transcript, *reply)) {
        log_warn("润色结果异常，改用原文：" + truncate_chars(*reply, 120));
        return Worded{transcript, "润色结果异常，已输入原文"};
    }
    return Worded{std::move(*reply), std::nullopt};
}

// Has no fallback as polishing does: the transcript is an instruction, not text to insert, so each
// failure ends the run. Only a failed model request leaves a history row.
std::optional<Worded> Run::rewrite(const std::string& transcript, const PromptContext& context) {
    hud_.show(make_hud_state(HudPhase::working, RecordingMode::command, transcript, "读取选中内容…"));
    Result<SelectionRead> read = context_.selection.read_selection(*cancel_);
    if (!read) {
        const std::string message = "读取选中文字失败：" + read.error();
        log_error(message);
        hud_.error(settings_, RecordingMode::command, message);
        return std::nullopt;
    }
    SelectionRead& selection = *read;
    // A copy that lands after the reading gave up would otherwise cost the
    // user the clipboard, also when the run ends here.
    auto give_clipboard_back = [&] {
        // Needed only when no text was read. The result is ignored because the run is ending
        // anyway.
        if (!selection.text) (void)selection.undo_late_copy();
    };
    if (cancelled()) {
        give_clipboard_back();
        return std::nullopt;
    }
    // Without a selection the run goes on, and the model is asked to write from the instruction
    // alone.
    if (selection.text) entry_.selection = *selection.text;

    hud_.show(make_hud_state(HudPhase::working, RecordingMode::command, transcript,
                             selection.text ? "改写中…" : "生成中…"));
    const DictationInstant started = context_.clock.now();
    auto [system, user] = build_command_request(settings_, transcript, selection.text, context);
    Result<std::string> reply = context_.remote.chat(settings_.llm, system, user, *cancel_);
    entry_.llm_ms = elapsed_ms(context_.clock, started);
    if (cancelled()) {
        give_clipboard_back();
        return std::nullopt;
    }
    // True here means a copy did arrive after the reading gave up: something was selected, but the
    // request went out without it, and inserting the reply would overwrite it. This comes before
    // the reply's error is examined, so the clipboard is also given back when the request failed.
    if (!selection.text && selection.undo_late_copy()) {
        const std::string message =
            "读取选中文字太慢，为免盖掉选中的文字，这次没有输入，请再试一次";
        log_warn(message);
        hud_.error(settings_, RecordingMode::command, message);
        return std::nullopt;
    }
    if (!reply) {
        fail_with_row("改写失败：", reply.error());
        return std::nullopt;
    }
    if (reply->empty()) {
        hud_.error(settings_, RecordingMode::command, "模型没有返回内容");
        return std::nullopt;
    }
    return Worded{std::move(*reply), std::nullopt};
}

}  // namespace

void process_segment(DictationContext& context, RecordingMode mode,
                     std::optional<RecordedAudio> audio, std::optional<LiveStream> live,
                     const ForegroundTarget& target, bool insert, const CancelFlag& cancel,
                     DeliveryClaim* claim, const std::function<void()>& text_in) {
    Run(context, mode, target, cancel, claim, text_in).go(std::move(audio), std::move(live), insert);
}

// Shows the message on the HUD directly rather than through the run's wrapper, so a raised cancel
// flag does not hold it back.
void processing_guard(DictationContext& context, const ControllerSender& inbox,
                      std::uint64_t serial, bool aborted) {
    if (aborted)
        context.hud.show_for(make_hud_state(HudPhase::error, RecordingMode::dictation, "", "处理出错了，详情见日志"),
                              kAbortHudTime);
    (void)inbox.send({ControllerEvent::ProcessingDone{serial}});
}

void processing_thread(DictationContext& context, ProcessingJob job) {
    // The run dereferences the flag without a null test, so a job without one gets a flag that
    // stays false.
    if (!job.cancel) job.cancel = std::make_shared<std::atomic<bool>>(false);
    // Capturing the job by reference works because the run finishes inside this function. Its
    // inbox and serial are not moved from, so the guard below can still use them.
    auto text_in = [&job] { (void)job.inbox.send({ControllerEvent::TextInserted{job.serial}}); };
    const std::optional<std::string> panic = run_guarded("processing", [&] {
        process_segment(context, job.mode, std::move(job.audio), std::move(job.live), job.target,
                        !job.button, job.cancel, job.claim.get(), text_in);
    });
    processing_guard(context, job.inbox, job.serial, panic.has_value());
}

// The returned launcher and the threads it starts hold a reference to `context`, which must
// outlive them.
ProcessingLauncher make_processing_launcher(DictationContext& context) {
    return [&context](ProcessingJob job) {
        // Copied before the job is moved away, since the failure path below still needs both.
        const ControllerSender inbox = job.inbox;
        const std::uint64_t serial = job.serial;
        // Shared, because a thread body is copied and the job is not copyable.
        auto owned = std::make_shared<ProcessingJob>(std::move(job));
        auto started = program_jobs().start(
            "processing", [&context, owned] { processing_thread(context, std::move(*owned)); });
        if (!started) {
            log_error("程序出错：failed to spawn thread");
            // Reports the end from the calling thread, as no processing thread exists to do it.
            processing_guard(context, inbox, serial, true);
        }
    };
}

}  // namespace vornask
