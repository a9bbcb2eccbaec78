// Arbitrary bytes as a message posted by a page, whose arguments are then
// read by every kind of argument reader the commands use. None may crash,
// hang or throw; a message that can be answered has an integer or string
// id; a message over the size bound is refused unread, and one that fails
// to parse is refused, each answered only when its start names an integer
// id; and no rejection quotes more than the start of a text the page sent,
// whatever its length, so a key typed into the wrong field never shows
// whole.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "commands/args.h"
#include "platform/gtk/bridge_protocol.h"
#include "platform/gtk/window_commands.h"
#include "settings/settings_json.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Fixed words, numbers of at most a few hundred digits and shortened texts.
constexpr std::size_t kLongestRejection = 600;

void check_rejection(const std::string& text) {
    check(!text.empty());
    check(text.size() <= kLongestRejection);
}

// One argument of each kind the commands read.
struct TextArg {
    std::string text;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("text", &TextArg::text)}; }
};
struct FlagArg {
    bool flag = false;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("flag", &FlagArg::flag)}; }
};
struct IdArg {
    std::int64_t id = 0;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("id", &IdArg::id)}; }
};
struct LimitArg {
    std::uint32_t limit = 0;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("limit", &LimitArg::limit)}; }
};
struct AppsArg {
    std::optional<std::vector<std::string>> apps;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("apps", &AppsArg::apps)}; }
};
struct ReviewArg {
    std::optional<std::uint64_t> review;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("review", &ReviewArg::review)}; }
};
struct SttArg {
    vornask::SpeechSettings stt;
    static constexpr auto fields() { return std::tuple{vornask::arg_field("stt", &SttArg::stt)}; }
};

template <class Args>
void check_read(const nlohmann::json& args) {
    if (auto read = vornask::read_args<Args>("command", args); !read) check_rejection(read.error());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view text(reinterpret_cast<const char*>(data), size);

    // The same text against a bound it may exceed: over the bound it is
    // refused unread, answered only when its start names an integer id;
    // within the bound it is read as under the real bound.
    std::size_t bound = size == 0 ? 0 : data[0] % 64;
    auto bounded = parse_page_message(text, bound);
    auto check_refused = [](const PageMessage& refused, std::string_view answer) {
        check(refused.refusal->answer == answer && !refused.refusal->warning.empty());
        check(refused.id.is_number_integer() && refused.command.empty());
        check(refused.args == nlohmann::json::object());
    };
    if (size > bound) {
        if (bounded) {
            check(bounded->refusal.has_value());
            check_refused(*bounded, kPageMessageTooLargeText);
        } else {
            check(!bounded.error().empty());
        }
    }

    auto message = parse_page_message(text);
    if (size <= bound) check(bool(bounded) == bool(message));
    if (!message) {
        check(!message.error().empty());
        return 0;
    }
    // Fuzzed texts stay far under the real bound, so a refusal here is one
    // of a text that does not parse.
    if (message->refusal) {
        check_refused(*message, kPageMessageUnreadableText);
        return 0;
    }
    check(message->id.is_number_integer() || message->id.is_string());
    check(!message->args.is_null());
    (void)resolve_call(message->id, CommandAnswer::reject(message->command));

    for (std::string_view command : {kSetThemeCommand, kSetShapeCommand, kPageReadyCommand}) {
        auto read = read_window_command(command, message->args);
        check(read.has_value());
        if (!*read) check_rejection(read->error());
    }

    // Each kind on its own, so every reader sees the message.
    check_read<TextArg>(message->args);
    check_read<FlagArg>(message->args);
    check_read<IdArg>(message->args);
    check_read<LimitArg>(message->args);
    check_read<AppsArg>(message->args);
    check_read<ReviewArg>(message->args);
    check_read<SttArg>(message->args);
    if (auto settings = settings_from_value("save_settings", "settings", message->args); !settings)
        check_rejection(settings.error());
    if (auto settings = read_settings_value(message->args); !settings)
        check_rejection(settings.error());
    return 0;
}
