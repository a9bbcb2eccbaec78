#include "dictation/processing_recognition.h"

#include <future>
#include <stdexcept>

#include "core/log.h"
#include "core/text.h"
#include "core/background_jobs.h"

namespace vornask {

namespace {

using Finish = std::function<LiveOutcome(LiveStream, const std::function<bool()>&)>;

bool blank(std::string_view text) { return trim(text).empty(); }

// The upload after a realtime stream that gave nothing usable; what the
// stream had recognised so far stands in when the upload gives nothing.
Result<std::string> upload_fallback(DictationContext& context, const SttEndpoint& endpoint,
                                    std::span<const std::int16_t> samples,
                                    const std::string& partial, const CancelFlag& cancel) {
    Result<std::string> uploaded = context.remote.upload(endpoint, samples, *cancel);
    if (!uploaded) {
        // An upload given up for the cancel failed for no fault of the service.
        if (blank(partial) || cancel->load()) return uploaded;
        log_warn("整段识别也失败了（" + uploaded.error() + "），使用实时识别已收到的部分");
        return partial;
    }
    if (blank(*uploaded) && !blank(partial)) {
        log_warn("整段识别没有返回文字，使用实时识别已收到的部分");
        return partial;
    }
    return uploaded;
}

Result<std::string> live_only(DictationContext& context, const SttEndpoint& endpoint,
                              std::span<const std::int16_t> samples, LiveStream live,
                              bool has_voice, const CancelFlag& cancel) {
    LiveOutcome outcome =
        context.remote.live_finisher()(std::move(live), [cancel] { return cancel->load(); });
    if (outcome.recognised) {
        if (!blank(outcome.text)) return outcome.text;
        if (!has_voice) return outcome.text;
        log_warn("实时识别没有返回文字，改用整段识别再试一次");
        return upload_fallback(context, endpoint, samples, "", cancel);
    }
    if (cancel->load()) return fail(outcome.message);
    log_warn("实时识别没有正常结束，改用整段识别：" + outcome.message);
    return upload_fallback(context, endpoint, samples, outcome.text, cancel);
}

// The upload and the realtime outcome race; a good upload does not wait for
// the stream at all, and its waiter is left to give up on its own.
Result<std::string> with_final_pass(DictationContext& context, const SttEndpoint& endpoint,
                                    std::span<const std::int16_t> samples, LiveStream live,
                                    const CancelFlag& cancel) {
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto outcome = std::make_shared<std::promise<LiveOutcome>>();
    std::future<LiveOutcome> live_result = outcome->get_future();
    // Shared, because a thread body is copied and the stream is not copyable.
    auto owned_live = std::make_shared<LiveStream>(std::move(live));
    auto started = program_jobs().start(
        "live-result", [finish = context.remote.live_finisher(), owned_live, stop, cancel, outcome] {
            try {
                outcome->set_value(wait_live_result(finish, std::move(*owned_live), stop, cancel));
            } catch (...) {
                outcome->set_exception(std::current_exception());
            }
        });
    if (!started) throw std::runtime_error("failed to spawn thread");

    Result<std::string> uploaded = context.remote.upload(endpoint, samples, *cancel);
    if (uploaded && !blank(*uploaded)) {
        stop->store(true);
        return uploaded;
    }
    // The run ends without a transcript; the waiter gives up on its own.
    if (cancel->load()) return uploaded;

    std::string live_text;
    try {
        LiveOutcome got = live_result.get();
        live_text = std::move(got.text);
    } catch (...) {
        // A waiter that failed unexpectedly leaves only the upload.
    }
    if (blank(live_text)) return uploaded;
    if (!uploaded)
        log_warn("整段重识别失败，改用实时识别的结果：" + uploaded.error());
    else
        log_warn("整段重识别没有返回文字，改用实时识别的结果");
    return live_text;
}

}  // namespace

LiveOutcome wait_live_result(const Finish& finish_live, LiveStream live, const StopFlag& stop,
                             const CancelFlag& cancel) {
    return finish_live(std::move(live), [stop, cancel] { return stop->load() || cancel->load(); });
}

Result<std::string> recognise(DictationContext& context, const Settings& settings,
                              std::span<const std::int16_t> samples,
                              std::optional<LiveStream> live, bool has_voice,
                              const CancelFlag& cancel) {
    if (settings.stt.provider.value() == SpeechProvider::builtin && !context.login.token())
        // The stream, if any, goes without its end marker.
        return fail("还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置的语音识别");
    const SttEndpoint endpoint = resolve_stt_endpoint(settings.stt, settings.stt.provider, context.login.token());
    if (!live) return context.remote.upload(endpoint, samples, *cancel);
    if (!endpoint.final_pass)
        return live_only(context, endpoint, samples, std::move(*live), has_voice, cancel);
    return with_final_pass(context, endpoint, samples, std::move(*live), cancel);
}

}  // namespace vornask
