#pragma once
// The wire between the pages and the program. A page posts
//   JSON.stringify({id, cmd, args})
// through window.webkit.messageHandlers.vornask; the program answers with
//   window.__vornaskResolve(id, ok, payloadJson)
// and delivers events with
//   window.__vornaskEvent(name, payloadJson),
// each made by a call of a fixed function body with the values as its
// arguments (see PageCall). Before any page script runs, window.__vornask
// tells the page its window label and the platform. These helpers build and
// read those texts; they touch no GTK.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "commands/invocation.h"
#include "core/page_event.h"
#include "core/result.h"
#include "platform/gtk/web_engine.h"

namespace vornask {

// The most events held for a page that is not listening yet; past it the
// oldest go, so a page that never comes up costs a bounded amount.
inline constexpr std::size_t kMaxHeldEvents = 1024;

// The largest message a page may send. The pages send a few KB; the largest,
// save_settings, carries the prompts and rules the user typed, and a search
// carries its query and the program names it matches. Reading a larger
// message would hold the UI thread and its memory for nothing.
inline constexpr std::size_t kMaxPageMessageBytes = 1u << 20;

// The rejection of a message larger than that.
inline constexpr std::string_view kPageMessageTooLargeText = "页面发来的消息太大（超过 1 MiB），没有处理";

// The rejection of a message that fails to parse (a lone surrogate, nesting
// past the bound) but whose id could be read.
inline constexpr std::string_view kPageMessageUnreadableText = "页面发来的消息无法解析，没有处理";

// A message answered with a rejection instead of being run.
struct PageRefusal {
    std::string answer;   // the rejection the page gets
    std::string warning;  // the WARN line for the log
};

struct PageMessage {
    nlohmann::json id;  // an integer or a string, echoed back unchanged
    std::string command;
    nlohmann::json args;  // an object; {} when the page sent none
    // Set for a message over the size bound, refused unread, and for one
    // that fails to parse: the id is then read from the start the pages
    // write, {"id":N,..., so the page's call still settles; nothing runs.
    std::optional<PageRefusal> refusal;
};

// The WARN line for a message that is not answered, or not run.
std::string page_message_warning(std::string_view reason);

// None when the text is not a message the page could be answered for (no
// usable id); the reason then says why, for the log. A text longer than
// `max_bytes` is not parsed.
Result<PageMessage> parse_page_message(std::string_view text,
                                       std::size_t max_bytes = kMaxPageMessageBytes);

// A JavaScript string literal holding `text` (invalid UTF-8 replaced).
std::string js_string(std::string_view text);

// The answer to the page's message `id`; the body is one of two texts (a
// result, a rejection) whatever the answer.
PageCall resolve_call(const nlohmann::json& id, const CommandAnswer& answer);
// The event `event`; the body is the same text for every event.
PageCall event_call(PageEvent event, std::string_view payload_json);
// Runs at document start in every frame-less page of the window.
std::string window_info_script(std::string_view label);

}  // namespace vornask
