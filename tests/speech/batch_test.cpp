/*
 * Checks the upload way of recognising speech, from the bytes of the multipart form to the wording
 * of failures. The plain tests call the form builder, the timeout rule and the reply parser
 * directly. The BatchUpload tests send whole recordings through transcribe_upload to the fixture's
 * fake HTTP server, then compare both the returned text or error and the request the server
 * recorded. The server's answer has to be set up before the upload starts. Its list of requests
 * grows over a test, so the count also shows when nothing was sent.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include "account/account_fixture.h"
#include "audio/analysis.h"
#include "speech/batch.h"

namespace vornask {
namespace {

using fakes::FakeReply;
using testing_account::AccountFixture;

// Key, model, language and hotwords stay at their defaults, so a test sets just the ones it wants
// to see in the request.
SttEndpoint endpoint_for(const std::string& base, SpeechProvider provider = SpeechProvider::custom) {
    SttEndpoint e;
    e.provider = provider;
    e.protocol = SpeechProtocol::http;
    e.base_url = base;
    e.timeout_secs = 30;
    return e;
}

// Returns the WAV bytes as a string so they can be joined into an expected body. Building it from
// iterators keeps the zero bytes, which a C string would end at.
std::string wav_file(std::span<const std::int16_t> samples) {
    const std::vector<std::uint8_t> wav = encode_wav(samples, 16000);
    return std::string(wav.begin(), wav.end());
}

// The form's body read at once.
std::string whole(const TranscriptionForm& form) {
    // read fills exactly the buffer it is given, so the string gets its full length first.
    std::string body(form.size(), '\0');
    form.read(0, body);
    return body;
}

TEST(TranscriptionForm, GoldenBytesReadInPiecesOfAnySize) {
    SttEndpoint e = endpoint_for("https://x/v1");
    // The blanks around model and language, including the ideographic space U+3000, are gone in
    // the expected form.
    e.model = " whisper-1 ";
    e.language = "\u3000zh ";
    // Full-width comma, line break and ideographic comma each end a term, and the blank term
    // before the last comma is dropped, so the prompt field becomes "甲, 乙, 丙, 丁".
    e.hotwords = "甲，乙\r\n丙、 , 丁";
    // Bytes that differ within a sample expose a swapped order: 0x0102 is stored low byte first,
    // as 02 01. Five samples make 10 bytes of data after the 44-byte WAV header.
    const std::vector<std::int16_t> samples{0x0102, -2, 0x7f80, -32768, 5};
    const std::string wav = wav_file(samples);
    TranscriptionForm form = build_transcription_form(e, samples, "BOUND");
    std::string expected = std::string(
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n"
        "\r\n") + wav + "\r\n"
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"response_format\"\r\n"
        "\r\n"
        "json\r\n"
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"temperature\"\r\n"
        "\r\n"
        "0\r\n"
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"model\"\r\n"
        "\r\n"
        "whisper-1\r\n"
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"language\"\r\n"
        "\r\n"
        "zh\r\n"
        "--BOUND\r\n"
        "Content-Disposition: form-data; name=\"prompt\"\r\n"
        "\r\n"
        "甲, 乙, 丙, 丁\r\n"
        "--BOUND--\r\n";
    ASSERT_EQ(form.size(), expected.size());
    EXPECT_EQ(whole(form), expected);
    // As the transport reads it: from every start, in pieces that end in the
    // headers, in the middle of a sample, between samples and in the fields.
    for (std::size_t piece : {1u, 2u, 3u, 7u, 44u, 45u, 4096u}) {
        // The part's own headers take 103 bytes and the WAV file 54, so it ends at 157. Starts
        // from 0 to 159 therefore fall in the headers, in the samples and just past the file.
        // Sample data begins at 147, and a start at 150 lands in the middle of a sample.
        for (std::size_t from = 0; from < 160; from += 3) {
            std::string read;
            for (std::size_t at = from; at < expected.size(); at += piece) {
                // The last piece is cut to what is left, so no read reaches past the end of the
                // form.
                std::string part(std::min(piece, expected.size() - at), '\0');
                form.read(at, part);
                read += part;
            }
            ASSERT_EQ(read, expected.substr(from)) << "pieces of " << piece << " from " << from;
        }
    }
}

TEST(TranscriptionForm, BlankOptionalFieldsAreLeftOut) {
    SttEndpoint e = endpoint_for("https://x/v1");
    e.model = " ";
    // Nothing but separators and blanks leaves no term, so there is no prompt field at all. The
    // blank model is left out in the same way.
    e.hotwords = " ，\n";
    // An empty recording still gives a file part, holding a WAV with no samples.
    TranscriptionForm form = build_transcription_form(e, {}, "B");
    EXPECT_EQ(whole(form),
              "--B\r\nContent-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
              "Content-Type: audio/wav\r\n\r\n" + wav_file({}) + "\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"response_format\"\r\n\r\njson\r\n"
              "--B\r\nContent-Disposition: form-data; name=\"temperature\"\r\n\r\n0\r\n"
              "--B--\r\n");
}

TEST(TranscriptionForm, BoundaryNamesTheProcess) {
    std::string b = multipart_boundary();
    EXPECT_TRUE(b.starts_with("----Vornask"));
    EXPECT_TRUE(b.ends_with(std::to_string(::getpid())));
    // "----Vornask" has 11 characters, so more than 18 must follow it, the process number
    // included.
    EXPECT_GT(b.size(), 11 + 18u);
}

TEST(UploadTimeout, GrowsWithTheRecordingAndSaturates) {
    using std::chrono::milliseconds;
    // The values fit a base of at least five seconds plus one second for each full 50,000 of the
    // size. For 960,000 that is 19 extra, and 30 + 19 = 49 seconds; for 80,000 it is 1 extra on a
    // base raised from 3 to 5.
    EXPECT_EQ(upload_timeout(3, 80'000), milliseconds(6'000));
    EXPECT_EQ(upload_timeout(30, 960'000), milliseconds(49'000));
    EXPECT_EQ(upload_timeout(0, 49'999), milliseconds(5'000));
    // Whole seconds up to the largest count of milliseconds the type holds.
    const milliseconds saturated(9'223'372'036'854'775'000);
    // Adding to the largest inputs, or turning them into milliseconds, would wrap around to a
    // short timeout without the cap.
    EXPECT_EQ(upload_timeout(UINT64_MAX, SIZE_MAX), saturated);
    EXPECT_EQ(upload_timeout(UINT64_MAX - 1, 0), saturated);
    EXPECT_EQ(upload_timeout(9'223'372'036'854'775, 0), saturated);
    // One second below the cap, 49,999 adds nothing and the exact value comes back. In the next
    // check 100,000 adds two seconds, which passes the cap.
    EXPECT_EQ(upload_timeout(9'223'372'036'854'774, 49'999), milliseconds(9'223'372'036'854'774'000));
    EXPECT_EQ(upload_timeout(9'223'372'036'854'774, 100'000), saturated);
}

TEST(ParseTranscriptionReply, ReadsEveryShape) {
    std::string long_body = R"({"unexpected":")" + std::string(300, 'x') + R"("})";
    // expected is the recognised text when ok is set and the error message otherwise. A text
    // member that is not a string is passed over for result. A body that is not JSON counts as the
    // text itself, even a cut-off object, unless it starts like a web page. An error object
    // without a message is printed with sorted keys, while an unknown reply is quoted as it came,
    // up to 200 bytes.
    struct Case {
        std::string body;
        bool ok;
        std::string expected;
    } cases[] = {
        {R"({"text":"  你好 世界 "})", true, "你好 世界"},
        {R"({"text":""})", true, ""},
        {R"({"text":5,"result":"r"})", true, "r"},
        {R"({"data":{"text":"d"}})", true, "d"},
        {R"(["x"])", false, "识别服务返回了认不出的结果：[\"x\"]"},
        {R"("  just a string ")", true, "just a string"},
        {"  plain text reply\n", true, "plain text reply"},
        {"42", true, "42"},
        {"null", true, "null"},
        {"", true, ""},
        {R"({"error":{"message":"quota"}})", false, "识别服务报错：quota"},
        {R"({"error":{"code":2,"a":"b"}})", false, "识别服务报错：{\"a\":\"b\",\"code\":2}"},
        {R"({"error":"flat"})", false, "识别服务报错：flat"},
        {R"({"error":null})", false, "识别服务报错：null"},
        {R"({"message":"m"})", false, "识别服务报错：m"},
        {R"({"text":null,"other":1})", false, "识别服务返回了认不出的结果：{\"text\":null,\"other\":1}"},
        {long_body, false, "识别服务返回了认不出的结果：" + long_body.substr(0, 200) + "…"},
        {"\n  <!DOCTYPE html><html>", false, "识别服务返回的是一个网页，服务地址可能填错了"},
        {"<HTML><body>x", false, "识别服务返回的是一个网页，服务地址可能填错了"},
        {R"({"text":"cut)", true, R"({"text":"cut)"},
    };
    for (const auto& c : cases) {
        auto r = parse_transcription_reply(c.body);
        // Stops the test on a mismatch, because the next line reads the value or the error
        // according to c.ok.
        ASSERT_EQ(r.has_value(), c.ok) << c.body;
        EXPECT_EQ(c.ok ? *r : r.error(), c.expected) << c.body;
    }
}

class BatchUpload : public AccountFixture {};

TEST_F(BatchUpload, SendsTheFormWithKeyAndBoundary) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":" 好 "})"));
    // The slash at the end of the base must not be doubled in the path, or the route would not
    // match.
    SttEndpoint e = endpoint_for(server.base_url() + "/v1/");
    e.api_key = "  sk-1 ";
    e.model = "m";
    std::vector<std::int16_t> samples(1600, 0x0102);
    auto text = transcribe_upload(account, e, samples);
    ASSERT_TRUE(text.has_value()) << text.error();
    EXPECT_EQ(*text, "好");

    auto request = server.requests().at(0);
    EXPECT_EQ(request.header("Authorization"), "Bearer sk-1");
    auto type = request.header("Content-Type").value_or("");
    ASSERT_TRUE(type.starts_with("multipart/form-data; boundary=----Vornask")) << type;
    // The boundary is made during the upload, so the expected body can be built only after reading
    // it from the header.
    std::string boundary = type.substr(type.find('=') + 1);
    const std::string expected = "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"file\"; filename=\"audio.wav\"\r\n"
        "Content-Type: audio/wav\r\n"
        "\r\n" + wav_file(samples) + "\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"response_format\"\r\n"
        "\r\n"
        "json\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"temperature\"\r\n"
        "\r\n"
        "0\r\n"
        "--" + boundary + "\r\n"
        "Content-Disposition: form-data; name=\"model\"\r\n"
        "\r\n"
        "m\r\n"
        "--" + boundary + "--\r\n";
    // Compared with == inside EXPECT_TRUE so that a failure prints this message and not thousands
    // of bytes of audio.
    EXPECT_TRUE(request.body == expected) << "the body differs from the form";
    // Whole, with its length announced: not sent in chunks.
    EXPECT_EQ(request.header("Content-Length"), std::to_string(expected.size()));
    EXPECT_EQ(request.header("Transfer-Encoding"), std::nullopt);
}

TEST_F(BatchUpload, NoKeyNoAuthorization) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":"x"})"));
    // The base has no path here, so the request reaches the route only if /v1 is added to it.
    SttEndpoint e = endpoint_for(server.base_url());
    // A key of nothing but blanks counts as no key, and the header is left out instead of being
    // sent empty.
    e.api_key = " \t";
    ASSERT_TRUE(transcribe_upload(account, e, std::vector<std::int16_t>(10)).has_value());
    EXPECT_EQ(server.requests().at(0).header("Authorization"), std::nullopt);
}

TEST_F(BatchUpload, FailuresAreWordedByStatusAndChannel) {
    std::string long_body(400, 'b');
    // On a custom channel 401, 403 and 413 have fixed texts that ignore the body, while other
    // statuses quote it, trimmed and cut at 300 bytes. The builtin channel passes on the message
    // of a JSON error and has its own text for a 502 without one. A 200 that carries a web page
    // fails later, when the reply is parsed.
    struct Case {
        SpeechProvider provider;
        FakeReply reply;
        std::string expected;
    } cases[] = {
        {SpeechProvider::custom, FakeReply::text(413, "too big"), "录音文件太大，超过服务端上限（413）"},
        {SpeechProvider::custom, FakeReply::text(403, ""), "Key 没有语音权限（403）"},
        {SpeechProvider::custom, FakeReply::json(401, R"({"error":{"message":"bad key"}})"), "Key 无效（401）"},
        {SpeechProvider::custom, FakeReply::text(404, long_body),
         "识别服务返回 404 Not Found：" + std::string(300, 'b') + "…"},
        {SpeechProvider::custom, FakeReply::text(599, " short "), "识别服务返回 599 <unknown status code>：short"},
        {SpeechProvider::groq, FakeReply::reset(), "连接 Groq 渠道失败：连接被断开，稍后再试"},
        {SpeechProvider::custom, FakeReply::closed(), ""},  // filled in below: names the custom channel
        {SpeechProvider::custom, FakeReply::truncated(200, R"({"text":"abcdef"})", 4),
         "读取识别结果失败：连接在响应结束前断开了"},
        {SpeechProvider::builtin, FakeReply::json(503, R"({"error":{"message":"忙"}})"), "忙"},
        {SpeechProvider::builtin, FakeReply::text(502, "<html>"), "Vornask 服务端暂时不可用（502），稍后再试"},
        {SpeechProvider::custom, FakeReply::text(200, "<!doctype html>"), "识别服务返回的是一个网页，服务地址可能填错了"},
    };
    // The index is that of the closed() row, so a row added above it would move the text to the
    // wrong case. The name includes the server's address, which the table cannot spell out.
    cases[6].expected = "连接" + stt_channel_name(SpeechProvider::custom, server.base_url()) +
                        "失败：网络不通，检查一下网络或代理设置";
    for (auto& c : cases) {
        // The handler refers to the current row and is replaced on each turn, before the upload
        // that needs it.
        server.set_handler([&](const fakes::FakeRequest&) { return c.reply; });
        SttEndpoint e = endpoint_for(server.base_url() + "/v1", c.provider);
        auto r = transcribe_upload(account, e, std::vector<std::int16_t>(100));
        ASSERT_FALSE(r.has_value()) << c.expected;
        EXPECT_EQ(r.error(), c.expected);
    }
}

TEST_F(BatchUpload, ABuiltin401ForTheStoredTokenLogsOut) {
    log_in_as("stored");
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(401, "{}"));
    SttEndpoint e = endpoint_for(server.base_url() + "/v1", SpeechProvider::builtin);
    // The key equals the token stored by log_in_as. The 401 therefore concerns the current login,
    // which must be gone afterwards.
    e.api_key = "stored";
    auto r = transcribe_upload(account, e, std::vector<std::int16_t>(100));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Vornask 登录已失效，请到 设置 → 账号 重新登录");
    EXPECT_FALSE(account.current_token().has_value());
}

TEST_F(BatchUpload, TheSizeLimitIsTwentyFiveMebibytesOfWav) {
    server.route("POST", "/v1/audio/transcriptions", FakeReply::json(200, R"({"text":"long"})"));
    SttEndpoint e = endpoint_for(server.base_url());
    // 13,107,178 samples of two bytes are 26,214,356 bytes, and the 44-byte header brings the file
    // to 26,214,400, exactly 25 × 1,048,576.
    std::vector<std::int16_t> samples(13'107'178);
    auto at_limit = transcribe_upload(account, e, samples);
    ASSERT_TRUE(at_limit.has_value()) << at_limit.error();
    ASSERT_EQ(server.requests().size(), 1u);
    // The request is larger than the limit because of the form around the file, which shows that
    // the WAV alone is measured.
    EXPECT_GT(server.requests()[0].body.size(), 26'214'400u);

    // One more sample makes the file two bytes too long. The message gives whole seconds:
    // 13,107,179 / 16,000 is 819.2, shown as 819.
    samples.push_back(0);
    auto over = transcribe_upload(account, e, samples);
    ASSERT_FALSE(over.has_value());
    EXPECT_EQ(over.error(), "录音太长（819 秒），超过同步识别 25MB 的上限");
    // Still the one request from before: the long recording was refused without being sent.
    EXPECT_EQ(server.requests().size(), 1u);
}

TEST_F(BatchUpload, AnAddressProblemIsReportedBeforeAnythingIsSent) {
    SttEndpoint e = endpoint_for("");
    auto r = transcribe_upload(account, e, std::vector<std::int16_t>(10));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "没有填写服务地址");
}

}  // namespace
}  // namespace vornask
