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

// The upload form of one recording. The WAV file's samples are not copied
// into it: a ten-minute recording's would take 19 MB more while it is sent.
// They are read from the recording as the body goes out, between the text
// before them (the file part's headers and the WAV header) and the text after
// (the file part's end, the other fields and the closing boundary).
struct TranscriptionForm {
    std::string boundary;
    std::string head;
    std::span<const std::int16_t> samples;  // must outlive the form's sending
    std::string tail;

    std::uint64_t size() const;
    // Copies out.size() bytes of the body from `offset` on; `out` ends within size().
    void read(std::uint64_t offset, std::span<char> out) const;
};

// "----Vornask{nanoseconds since 1970}{process id}".
std::string multipart_boundary();

// The whole upload form for the samples as a 16 kHz WAV file: file,
// response_format, temperature, then model, language and prompt when they
// are set; closed by the final boundary.
TranscriptionForm build_transcription_form(const SttEndpoint& endpoint,
                                           std::span<const std::int16_t> samples, std::string boundary);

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
