#pragma once
// Recognition of a finished recording by one upload: the samples as a WAV
// file in a multipart form, sent to the channel's OpenAI-compatible
// transcription endpoint, and the transcript read out of whatever shape the
// reply takes.
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "speech/endpoint.h"

namespace vornask {

class Account;

// A WAV file above this many bytes (25 MiB) is not sent.
inline constexpr std::size_t kMaxUploadWavBytes = 26'214'400;

struct MultipartForm {
    std::string boundary;
    std::string body;
};

// "----Vornask{nanoseconds since 1970}{process id}".
std::string multipart_boundary();
void multipart_part(MultipartForm& form, std::string_view headers, std::string_view data);
void multipart_text_field(MultipartForm& form, std::string_view name, std::string_view value);

// The whole upload form for `wav`: file, response_format, temperature, then
// model, language and prompt when they are set; closed by the final boundary.
MultipartForm build_transcription_form(const SttEndpoint& endpoint, std::string_view wav,
                                       std::string boundary);

// max(timeout_secs, 5) s plus one second per whole 50,000 samples, saturating.
std::chrono::milliseconds upload_timeout(std::uint64_t timeout_secs, std::size_t samples);

// The transcript of a 2xx reply body, or the message for a reply without one.
Result<std::string> parse_transcription_reply(std::string_view body);

// Uploads 16 kHz mono 16-bit samples through `account`'s HTTP client; the
// trimmed transcript (may be empty). A 401 of the builtin provider for the
// stored token logs the account out. The upload is given up once `*cancel`
// is set (the message is then of no use to anyone).
Result<std::string> transcribe_upload(Account& account, const SttEndpoint& endpoint,
                                      std::span<const std::int16_t> samples,
                                      const std::atomic<bool>* cancel = nullptr);

}  // namespace vornask
