// Every reader of a service's reply body, fed the same bytes: none may crash,
// hang or throw, whatever the server sends.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "account/account.h"
#include "core/text.h"
#include "llm/polish.h"
#include "net/wording.h"
#include "speech/batch.h"
#include "speech/endpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view raw(reinterpret_cast<const char*>(data), size);
    // Replies reach the parsers as text decoded from UTF-8 with replacement.
    std::string body = decode_utf8_lossy(raw);

    (void)parse_transcription_reply(body);
    (void)parse_chat_reply(body);
    (void)clean_model_output(body);
    (void)error_message_from_body(body, "/error/message");
    (void)error_message_from_body(body, "/error/code");
    (void)truncate_chars(body, 200);
    if (auto value = parse_json_reply(body)) {
        (void)cooldown_from_reply(*value);
        (void)value->dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    (void)glossary_terms(body);
    (void)channel_display_name("x", body);
    (void)join_endpoint_url(body, "chat/completions");
    nlohmann::ordered_json target = nlohmann::ordered_json::object();
    (void)merge_extra_body(body, target);
    return 0;
}
