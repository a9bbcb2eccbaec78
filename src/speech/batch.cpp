#include "speech/batch.h"

#include <unistd.h>

#include <limits>

#include "account/account.h"
#include "audio/analysis.h"
#include "core/json_text.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/net_error.h"
#include "net/wording.h"

namespace vornask {

namespace {

const nlohmann::ordered_json* at_pointer(const nlohmann::ordered_json& value, const char* pointer) {
    try {
        nlohmann::ordered_json::json_pointer ptr(pointer);
        if (!value.contains(ptr)) return nullptr;
        return &value.at(ptr);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

}  // namespace

std::string multipart_boundary() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    if (nanos < 0) nanos = 0;
    return "----Vornask" + std::to_string(nanos) + std::to_string(::getpid());
}

void multipart_part(MultipartForm& form, std::string_view headers, std::string_view data) {
    form.body += "--";
    form.body += form.boundary;
    form.body += "\r\n";
    form.body += headers;
    form.body += "\r\n\r\n";
    form.body += data;
    form.body += "\r\n";
}

void multipart_text_field(MultipartForm& form, std::string_view name, std::string_view value) {
    multipart_part(form, "Content-Disposition: form-data; name=\"" + std::string(name) + "\"", value);
}

MultipartForm build_transcription_form(const SttEndpoint& endpoint, std::string_view wav,
                                       std::string boundary) {
    MultipartForm form;
    form.boundary = std::move(boundary);
    form.body.reserve(wav.size() + 1024);
    multipart_part(form,
                   "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                   "Content-Type: audio/wav",
                   wav);
    multipart_text_field(form, "response_format", "json");
    multipart_text_field(form, "temperature", "0");
    if (std::string_view model = trim(endpoint.model); !model.empty())
        multipart_text_field(form, "model", model);
    if (std::string_view language = trim(endpoint.language); !language.empty())
        multipart_text_field(form, "language", language);
    std::vector<std::string> terms = glossary_terms(endpoint.hotwords);
    if (!terms.empty()) {
        std::string prompt;
        for (const auto& t : terms) prompt += (prompt.empty() ? "" : ", ") + t;
        multipart_text_field(form, "prompt", prompt);
    }
    form.body += "--" + form.boundary + "--\r\n";
    return form;
}

std::chrono::milliseconds upload_timeout(std::uint64_t timeout_secs, std::size_t samples) {
    constexpr std::uint64_t max_secs =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max()) / 1000;
    std::uint64_t secs = timeout_secs < 5 ? 5 : timeout_secs;
    std::uint64_t extra = samples / 50'000;
    secs = secs > max_secs - extra ? max_secs : secs + extra;
    if (secs > max_secs) secs = max_secs;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(secs * 1000));
}

Result<std::string> parse_transcription_reply(std::string_view body) {
    std::string head(trim_start(body).substr(0, 64));
    // The first 16 characters, lower-cased; a web page means a wrong address.
    std::size_t chars = 0, cut = 0;
    while (cut < head.size() && chars < 16) {
        ++cut;
        while (cut < head.size() && (static_cast<unsigned char>(head[cut]) & 0xC0) == 0x80) ++cut;
        ++chars;
    }
    std::string start = ascii_lower(std::string_view(head).substr(0, cut));
    if (start.starts_with("<!doctype") || start.starts_with("<html"))
        return fail("识别服务返回的是一个网页，服务地址可能填错了");

    auto parsed = parse_json_reply(body);
    if (!parsed) return std::string(trim(body));
    const nlohmann::ordered_json& value = *parsed;
    if (value.is_string()) return std::string(trim(value.get_ref<const std::string&>()));
    if (!value.is_object() && !value.is_array()) return std::string(trim(body));
    for (const char* pointer : {"/text", "/result", "/data/text"}) {
        const auto* found = at_pointer(value, pointer);
        if (found && found->is_string()) return std::string(trim(found->get_ref<const std::string&>()));
    }
    const nlohmann::ordered_json* error = at_pointer(value, "/error/message");
    if (!error && value.is_object()) {
        if (auto it = value.find("error"); it != value.end()) error = &*it;
        else if (auto m = value.find("message"); m != value.end()) error = &*m;
    }
    if (error) {
        if (error->is_string()) return fail("识别服务报错：" + error->get<std::string>());
        return fail("识别服务报错：" + sorted_compact_json(*error));
    }
    return fail("识别服务返回了认不出的结果：" + truncate_chars(body, 200));
}

Result<std::string> transcribe_upload(Account& account, const SttEndpoint& endpoint,
                                      std::span<const std::int16_t> samples,
                                      const std::atomic<bool>* cancel) {
    auto url = TRY(join_endpoint_url(endpoint.base_url, "audio/transcriptions"));
    // 44 header bytes and two per sample; checked before the file is built.
    if (samples.size() > (kMaxUploadWavBytes - 44) / 2)
        return fail("录音太长（" + std::to_string(samples.size() / 16000) +
                    " 秒），超过同步识别 25MB 的上限");
    std::vector<std::uint8_t> wav = encode_wav(samples, 16000);
    MultipartForm form = build_transcription_form(
        endpoint, std::string_view(reinterpret_cast<const char*>(wav.data()), wav.size()),
        multipart_boundary());
    wav.clear();
    wav.shrink_to_fit();

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = upload_timeout(endpoint.timeout_secs, samples.size());
    request.header("Content-Type", "multipart/form-data; boundary=" + form.boundary);
    if (std::string_view key = trim(endpoint.api_key); !key.empty()) request.bearer(key);
    request.body = std::move(form.body);
    request.cancel = cancel;

    HttpResult reply = account.http().send(request);
    if (!reply) {
        if (reply.error().stage == HttpFailure::Stage::send)
            return fail(describe_send_error(stt_channel_name(endpoint.provider, endpoint.base_url),
                                            reply.error().error));
        return fail("读取识别结果失败：" + reply.error().error.text());
    }
    std::string text = reply->text();
    if (!reply->success()) {
        if (endpoint.provider == SpeechProvider::builtin)
            return fail(account.describe_error_status(reply->status, text, endpoint.api_key));
        if (reply->status == 413) return fail("录音文件太大，超过服务端上限（413）");
        if (reply->status == 403) return fail("Key 没有语音权限（403）");
        if (reply->status == 401) return fail("Key 无效（401）");
        return fail("识别服务返回 " + http_status_text(reply->status) + "：" +
                    truncate_chars(text, 300));
    }
    return parse_transcription_reply(text);
}

}  // namespace vornask
