#include "platform/gtk/bridge_protocol.h"

#include "core/json_read.h"
#include "core/json_text.h"
#include "core/text.h"

namespace vornask {

using json = nlohmann::json;

namespace {

// N of a text that begins {"id":N, or {"id":N} with N a whole number.
std::optional<std::int64_t> leading_id(std::string_view text) {
    constexpr std::string_view head = R"({"id":)";
    if (!text.starts_with(head)) return std::nullopt;
    text.remove_prefix(head.size());
    std::int64_t id = 0;
    std::size_t digits = 0;
    // Eighteen digits always fit; the pages count from 1.
    while (digits < text.size() && digits < 18 && text[digits] >= '0' && text[digits] <= '9')
        id = id * 10 + (text[digits++] - '0');
    if (digits == 0 || digits == text.size() || (text[digits] != ',' && text[digits] != '}'))
        return std::nullopt;
    return id;
}

PageMessage refused(std::int64_t id, PageRefusal refusal) {
    PageMessage out;
    out.id = id;
    out.args = json::object();
    out.refusal = std::move(refusal);
    return out;
}

// The id comes as JSON text, as a number or a string may be.
constexpr const char* kResolvedBody = "window.__vornaskResolve&&window.__vornaskResolve(JSON.parse(id),true,payload)";
constexpr const char* kRejectedBody = "window.__vornaskResolve&&window.__vornaskResolve(JSON.parse(id),false,payload)";
constexpr const char* kEventBody = "window.__vornaskEvent&&window.__vornaskEvent(name,payload)";

// The engine takes only valid UTF-8; ill-formed bytes are replaced, as a
// JSON text of ours has them.
std::string page_text(std::string_view text) {
    return is_valid_utf8(text) ? std::string(text) : decode_utf8_lossy(text);
}

}  // namespace

std::string page_message_warning(std::string_view reason) {
    return "页面发来的消息无法处理：" + std::string(reason);
}

Result<PageMessage> parse_page_message(std::string_view text, std::size_t max_bytes) {
    if (text.size() > max_bytes) {
        auto id = leading_id(text);
        if (!id)
            return fail("the page sent a message of " + std::to_string(text.size()) +
                        " bytes, over the bound, without an id at its start");
        return refused(*id, {std::string(kPageMessageTooLargeText),
                             "页面发来的消息有 " + std::to_string(text.size()) + " 字节，太大，已拒绝"});
    }
    // The reader's own description may quote part of the text, so the log
    // gets none of it.
    auto read = read_json(text, kMaxJsonDepth);
    if (!read) {
        constexpr std::string_view reason = "the page sent a message that is not JSON";
        // The page's call would otherwise wait for ever.
        if (auto id = leading_id(text))
            return refused(*id, {std::string(kPageMessageUnreadableText), page_message_warning(reason)});
        return fail(std::string(reason));
    }
    json& message = *read;
    if (!message.is_object()) return fail("the page sent a message that is not an object");
    auto id = message.find("id");
    if (id == message.end() || !(id->is_number_integer() || id->is_string()))
        return fail("the page sent a message without an id");
    PageMessage out;
    out.id = *id;
    auto cmd = message.find("cmd");
    if (cmd != message.end() && cmd->is_string()) out.command = cmd->get<std::string>();
    auto args = message.find("args");
    out.args = args != message.end() && !args->is_null() ? *args : json::object();
    return out;
}

std::string js_string(std::string_view text) {
    // A JSON string literal is a JavaScript string literal too.
    return compact_json(json(std::string(text)));
}

PageCall resolve_call(const json& id, const CommandAnswer& answer) {
    // A rejection's message goes as a JSON string, which the page reads back.
    std::string payload = answer.ok ? page_text(answer.body) : compact_json(json(answer.body));
    return {answer.ok ? kResolvedBody : kRejectedBody, {{"id", compact_json(id)}, {"payload", std::move(payload)}}};
}

PageCall event_call(PageEvent event, std::string_view payload_json) {
    return {kEventBody,
            {{"name", std::string(page_event_name(event))},
             {"payload", page_text(payload_json.empty() ? "null" : payload_json)}}};
}

std::string window_info_script(std::string_view label) {
    return "window.__vornask=Object.freeze({label:" + js_string(label) +
           ",platform:\"linux\"});";
}

}  // namespace vornask
