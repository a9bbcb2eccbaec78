/*
 * Sends a recording to a transcription endpoint and turns the answer into text or a message for
 * the user. transcribe_upload drives it: it joins the address, checks the length, builds the form,
 * lets the HTTP client pull the body piece by piece, and hands a 2xx body to
 * parse_transcription_reply. The form only views the samples, so both the recording and the form
 * have to stay alive until the send returns.
 */
#include "speech/batch.h"

#include <unistd.h>

#include <algorithm>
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

// Gives a pointer into `value`, valid only while `value` lives, or nullptr when the path is not
// there. A JSON exception also becomes nullptr, so callers can try paths on a reply of unknown
// shape.
const nlohmann::ordered_json* at_pointer(const nlohmann::ordered_json& value, const char* pointer) {
    try {
        nlohmann::ordered_json::json_pointer ptr(pointer);
        if (!value.contains(ptr)) return nullptr;
        return &value.at(ptr);
    } catch (const nlohmann::json::exception&) {
        return nullptr;
    }
}

// Opens a part: boundary line, headers, then the blank line after which the content starts. The
// caller appends the content and its closing line break.
void multipart_part(std::string& form, std::string_view boundary, std::string_view headers) {
    form += "--";
    form += boundary;
    form += "\r\n";
    form += headers;
    form += "\r\n\r\n";
}

void multipart_text_field(std::string& form, std::string_view boundary, std::string_view name,
                          std::string_view value) {
    multipart_part(form, boundary, "Content-Disposition: form-data; name=\"" + std::string(name) + "\"");
    form += value;
    form += "\r\n";
}

// Copies what of `piece` lies from `offset` on into the start of `out`; the
// rest of the read goes on past the piece.
void read_piece(std::string_view piece, std::uint64_t& offset, std::span<char>& out) {
    // `offset` is relative to the start of this piece. When the piece lies wholly before it, its
    // length is taken off, which makes the offset relative to the next piece.
    if (offset >= piece.size()) {
        offset -= piece.size();
        return;
    }
    const std::size_t n = std::min<std::size_t>(out.size(), piece.size() - static_cast<std::size_t>(offset));
    std::copy_n(piece.data() + offset, n, out.data());
    out = out.subspan(n);
    // Whatever is still wanted starts at the first byte of the next piece.
    offset = 0;
}

}  // namespace

std::uint64_t TranscriptionForm::size() const {
    return head.size() + 2 * static_cast<std::uint64_t>(samples.size()) + tail.size();
}

// Treats head, samples and tail as one run of bytes, so a read may start and end anywhere, even in
// the middle of a sample. With a 300-byte head and 10 samples, reading 30 bytes from 310 skips the
// head, takes the last 10 of the 20 sample bytes and then the first 20 bytes of the tail.
void TranscriptionForm::read(std::uint64_t offset, std::span<char> out) const {
    read_piece(head, offset, out);
    const std::uint64_t data_bytes = 2 * static_cast<std::uint64_t>(samples.size());
    if (offset >= data_bytes) {
        offset -= data_bytes;
    } else if (!out.empty()) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), data_bytes - offset));
        copy_wav_data(samples, offset, out.first(n));
        out = out.subspan(n);
        offset = 0;
    }
    if (!out.empty()) read_piece(tail, offset, out);
}

std::string multipart_boundary() {
    auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
    auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since_epoch).count();
    // A clock set before 1970 would otherwise put a minus sign into the boundary.
    if (nanos < 0) nanos = 0;
    return "----Vornask" + std::to_string(nanos) + std::to_string(::getpid());
}

TranscriptionForm build_transcription_form(const SttEndpoint& endpoint,
                                           std::span<const std::int16_t> samples, std::string boundary) {
    TranscriptionForm form;
    form.boundary = std::move(boundary);
    form.samples = samples;
    multipart_part(form.head, form.boundary,
                   "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
                   "Content-Type: audio/wav");
    // The WAV header states the length of the data, so the sample count must be final here. It
    // closes `head`, and the samples follow it directly in the body.
    const auto header = wav_header(samples.size(), 16000);
    form.head.append(header.begin(), header.end());

    std::string& tail = form.tail;
    // This line break ends the file part's content; without it the next boundary would run into
    // the audio data.
    tail += "\r\n";
    multipart_text_field(tail, form.boundary, "response_format", "json");
    multipart_text_field(tail, form.boundary, "temperature", "0");
    if (std::string_view model = trim(endpoint.model); !model.empty())
        multipart_text_field(tail, form.boundary, "model", model);
    if (std::string_view language = trim(endpoint.language); !language.empty())
        multipart_text_field(tail, form.boundary, "language", language);
    // Terms are joined by ", " whatever separated them in the settings, so "a、b" is sent as "a,
    // b".
    std::vector<std::string> terms = glossary_terms(endpoint.hotwords);
    if (!terms.empty()) {
        std::string prompt;
        for (const auto& t : terms) prompt += (prompt.empty() ? "" : ", ") + t;
        multipart_text_field(tail, form.boundary, "prompt", prompt);
    }
    tail += "--" + form.boundary + "--\r\n";
    return form;
}

// The extra second per 50,000 samples allows for a line of about 100 kB/s. Ten minutes are
// 9,600,000 samples, which adds 192 s: a setting of 30 gives 222 s, while a setting of 3 with a
// short clip gives 5 s.
std::chrono::milliseconds upload_timeout(std::uint64_t timeout_secs, std::size_t samples) {
    // The largest number of seconds that still fits the type once multiplied by 1000.
    constexpr std::uint64_t max_secs =
        static_cast<std::uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max()) / 1000;
    std::uint64_t secs = timeout_secs < 5 ? 5 : timeout_secs;
    std::uint64_t extra = samples / 50'000;
    // Compares against the room left instead of adding first, since the sum itself could wrap
    // around.
    secs = secs > max_secs - extra ? max_secs : secs + extra;
    if (secs > max_secs) secs = max_secs;
    return std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(secs * 1000));
}

Result<std::string> parse_transcription_reply(std::string_view body) {
    // 64 bytes are enough for 16 characters of up to four bytes each in UTF-8.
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
    // A body that is not JSON is taken as the transcript in plain text.
    if (!parsed) return std::string(trim(body));
    const nlohmann::ordered_json& value = *parsed;
    if (value.is_string()) return std::string(trim(value.get_ref<const std::string&>()));
    // A bare number, true, false or null is valid JSON but may just as well be what was said, so
    // "42" is returned as text.
    if (!value.is_object() && !value.is_array()) return std::string(trim(body));
    // The first path holding a string wins, even an empty one: {"text":""} is a successful
    // recognition of nothing. A value of another type is passed over.
    for (const char* pointer : {"/text", "/result", "/data/text"}) {
        const auto* found = at_pointer(value, pointer);
        if (found && found->is_string()) return std::string(trim(found->get_ref<const std::string&>()));
    }
    // Looked for only once no transcript was found, from the most specific place to the least:
    // error.message, then error as a whole, then a top-level message.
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
    // 44 header bytes and two per sample; checked before the form is built.
    if (samples.size() > (kMaxUploadWavBytes - kWavHeaderBytes) / 2)
        return fail("录音太长（" + std::to_string(samples.size() / 16000) +
                    " 秒），超过同步识别 25MB 的上限");
    // `form` is captured by reference in the body callback below, so it must stay in this scope
    // until send has returned.
    const TranscriptionForm form = build_transcription_form(endpoint, samples, multipart_boundary());

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = upload_timeout(endpoint.timeout_secs, samples.size());
    request.header("Content-Type", "multipart/form-data; boundary=" + form.boundary);
    if (std::string_view key = trim(endpoint.api_key); !key.empty()) request.bearer(key);
    request.streamed_body = StreamedBody{
        form.size(), [&form](std::uint64_t offset, std::span<char> out) { form.read(offset, out); }};
    request.cancel = cancel;

    HttpResult reply = account.http().send(request);
    if (!reply) {
        // A failure to send is worded with the channel's name; a failure at another stage means
        // the answer could not be read.
        if (reply.error().stage == HttpFailure::Stage::send)
            return fail(describe_send_error(stt_channel_name(endpoint.provider, endpoint.base_url),
                                            reply.error().error));
        return fail("读取识别结果失败：" + reply.error().error.text());
    }
    std::string text = reply->text();
    if (!reply->success()) {
        // The account words the errors of the builtin provider and is given the key that was used,
        // so this branch comes before the general status messages.
        if (endpoint.provider == SpeechProvider::builtin)
            return fail(account.describe_error_status(reply->status, text, endpoint.api_key));
        // A service may set a lower limit than the one checked before the upload.
        if (reply->status == 413) return fail("录音文件太大，超过服务端上限（413）");
        if (reply->status == 403) return fail("Key 没有语音权限（403）");
        if (reply->status == 401) return fail("Key 无效（401）");
        return fail("识别服务返回 " + http_status_text(reply->status) + "：" +
                    truncate_chars(text, 300));
    }
    return parse_transcription_reply(text);
}

}  // namespace vornask
