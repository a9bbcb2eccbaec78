/*
 * Tests a speech channel with silence and reports the steps with their timings, or the first error
 * alone. run_stt_diagnostics resolves the endpoint and picks the path by its protocol: one real
 * upload for http, or a service check followed by the probe for stream. The probe is passed in as
 * a function, so the streaming code can be replaced by the caller. The steps run one after another
 * on the calling thread.
 */
#include "speech/diagnostics.h"

#include <chrono>

#include "account/account.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/net_error.h"
#include "net/websocket_url.h"
#include "net/wording.h"
#include "speech/batch.h"

namespace vornask {

namespace {

constexpr const char* kBuiltinNotLoggedIn = "还没登录 Vornask 账号：到 设置 → 账号 登录后就能用内置服务";
constexpr std::chrono::seconds kCheckTimeout{10};

// Uses the steady clock, so a change of the system time during the test cannot distort the figure.
std::uint64_t elapsed_ms(std::chrono::steady_clock::time_point since) {
    auto d = std::chrono::steady_clock::now() - since;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

Result<SttTestResult> batch_test(Account& account, const SttEndpoint& endpoint) {
    // Needed only for the report, as transcribe_upload joins the same address itself. A bad
    // address fails here before anything is sent.
    auto url = TRY(join_endpoint_url(endpoint.base_url, "audio/transcriptions"));
    // One second at 16 kHz, too short to add anything to the upload timeout.
    std::vector<std::int16_t> silence(16'000, 0);
    auto started = std::chrono::steady_clock::now();
    auto text = TRY(transcribe_upload(account, endpoint, silence));
    // A blank model is left out of the upload form, hence the wording that the server decides.
    std::string_view model = trim(endpoint.model);
    SttTestStep step{"上传 1 秒静音并识别",
                     model.empty() ? std::string("模型由服务端决定") : "模型 " + std::string(model),
                     elapsed_ms(started)};
    return SttTestResult{SpeechProtocol::http, url, {std::move(step)}, std::move(text)};
}

// Asks the service's check address whether it is up and can stream. The HTTP status is judged
// first, then what the body says; only an explicit "no" in the body fails the step.
Result<SttTestStep> check_service(Account& account, const SttEndpoint& endpoint) {
    auto url = TRY(stream_check_url(endpoint));
    auto started = std::chrono::steady_clock::now();
    HttpRequest request;
    request.url = url;
    request.timeout = kCheckTimeout;
    // stream_check_url has already refused a blank key, so there is one to send here.
    request.bearer(trim(endpoint.api_key));
    HttpResult reply = account.http().send(request);
    std::uint16_t status = 0;
    std::string body;
    if (reply) {
        status = reply->status;
        body = reply->text();
    } else if (reply.error().stage == HttpFailure::Stage::read) {
        // The status had arrived before the body failed, so it still decides: a 401 is reported as
        // a 401.
        status = reply.error().status;  // a body that cannot be read counts as empty
    } else {
        return fail(describe_send_error(stt_channel_name(endpoint.provider, endpoint.base_url),
                                        reply.error().error));
    }
    // A failed read that carries no 2xx status ends here as well.
    if (status < 200 || status > 299) {
        if (endpoint.provider == SpeechProvider::builtin)
            return fail(account.describe_error_status(status, body, endpoint.api_key));
        if (status == 404) return fail("服务不支持实时流式（诊断接口 404），可以改用同步转写");
        if (status == 403) return fail("Key 没有语音权限（403）");
        if (status == 401) return fail("Key 无效（401）");
        return fail("诊断接口返回 " + http_status_text(status) + "：" + truncate_chars(body, 200));
    }
    std::string detail = "服务在线";
    // A 2xx answer that is not a JSON object passes as online, without the remark about streaming.
    auto parsed = parse_json_reply(body);
    if (parsed && parsed->is_object()) {
        auto ok = parsed->find("ok");
        // A missing "ok", or one that is not a boolean, is no objection.
        if (ok != parsed->end() && ok->is_boolean() && !ok->get<bool>())
            return fail("诊断接口报告服务不可用：" + truncate_chars(body, 200));
        auto websocket = parsed->find("websocket");
        // Three outcomes: false fails the test, true adds the remark, and a missing or non-boolean
        // value leaves the plain "online" text.
        if (websocket != parsed->end() && websocket->is_boolean()) {
            if (!websocket->get<bool>()) return fail("服务端没有开启实时流式，可以改用同步转写");
            detail += " · 支持实时流式";
        }
    }
    return SttTestStep{"检查服务", std::move(detail), elapsed_ms(started)};
}

Result<SttTestResult> stream_test(Account& account, const SttEndpoint& endpoint,
                                  const StreamProbe& probe) {
    // Runs before the probe, so a wrong key or address gets the clear message of an HTTP status
    // and no stream is opened.
    auto check = TRY(check_service(account, endpoint));
    auto started = std::chrono::steady_clock::now();
    auto streamed = TRY(probe(endpoint));
    SttTestStep step{"实时连接并定稿", "推送 0.8 秒静音，收到结束信号", elapsed_ms(started)};
    // The address comes from the probe, which gives it without its query.
    return SttTestResult{SpeechProtocol::stream, std::move(streamed.shown_endpoint), {std::move(check), std::move(step)},
                         std::move(streamed.text)};
}

}  // namespace

// Uses ordered JSON so that the keys come out in the order they are set here.
nlohmann::ordered_json stt_test_result_json(const SttTestResult& result) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["protocol"] = std::string(enum_name(result.protocol));
    out["endpoint"] = result.endpoint;
    nlohmann::ordered_json steps = nlohmann::ordered_json::array();
    for (const auto& s : result.steps) {
        nlohmann::ordered_json step = nlohmann::ordered_json::object();
        step["label"] = s.label;
        step["detail"] = s.detail;
        step["ms"] = s.ms;
        steps.push_back(std::move(step));
    }
    out["steps"] = std::move(steps);
    out["text"] = result.text;
    return out;
}

Result<std::string> stream_check_url(const SttEndpoint& endpoint) {
    // The key is checked before the address, so when both are missing the message is about the key
    // or the login.
    if (trim(endpoint.api_key).empty())
        return fail(endpoint.provider == SpeechProvider::builtin ? kBuiltinNotLoggedIn : "实时识别必须填写 API Key");
    std::string_view base = trim(endpoint.base_url);
    if (base.empty()) return fail("没有填写服务地址");
    auto url = parse_url(base);
    if (!url) return fail("服务地址格式不对：" + std::string(base));
    // An address may switch between the special schemes (ftp among them), never to or from another.
    if (!is_web_scheme(url->scheme) && url->scheme != "ftp") return fail("无法转换为 HTTP 地址");
    // wss and https become https; ws, http and ftp become http.
    url->scheme = url->scheme == "wss" || url->scheme == "https" ? "https" : "http";
    // Done after the scheme has changed, because the port has to be compared with the default of
    // the new scheme.
    if (url->port && default_port(url->scheme) == url->port) url->port.reset();
    // The base path may already name an endpoint: "/v1/audio/transcriptions/stream" is cut back to
    // "/v1" before the check path is added.
    url->path = normalize_base_path(url->path) + "/audio/transcriptions/stream/check";
    url->query.reset();
    url->fragment.reset();
    return serialize_url(*url);
}

Result<SttTestResult> run_stt_diagnostics(Account& account, const SpeechProviderChoice& provider,
                                          const SpeechSettings& stt, const StreamProbe& probe) {
    // Checked before resolving, because a missing token would only turn into an empty key in the
    // endpoint.
    if (provider.value() == SpeechProvider::builtin && !account.current_token())
        return fail(kBuiltinNotLoggedIn);
    SttEndpoint endpoint = resolve_stt_endpoint(account, stt, provider);
    switch (endpoint.protocol) {
        case SpeechProtocol::stream: return stream_test(account, endpoint, probe);
        case SpeechProtocol::http: return batch_test(account, endpoint);
    }
    return batch_test(account, endpoint);
}

Result<SttTestResult> run_stt_diagnostics(Account& account, const SpeechProviderChoice& provider,
                                          const SpeechSettings& stt) {
    return run_stt_diagnostics(account, provider, stt, [&account](const SttEndpoint& endpoint) {
        return stream_silence_probe(account, endpoint);
    });
}

}  // namespace vornask
