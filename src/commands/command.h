#pragma once
// One page command as the dispatcher knows it: its name, where it runs, and
// its body behind the reading of its arguments.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

enum class CommandRun {
    sync,            // inline, on the calling (UI) thread
    async_fallible,  // on the pool; a crash rejects with the task text
    async_list,      // on the pool; a crash resolves with an empty list
};

// Reads the arguments out of the page's object and runs the body: the
// result as compact JSON, or the rejection (an argument's "invalid args"
// text or the body's finished message).
using CommandCall = std::function<Result<std::string>(const CommandContext&, const nlohmann::json& args)>;

struct CommandDef {
    std::string_view name;
    CommandRun run = CommandRun::sync;
    CommandCall call;
    // The keys its arguments are read from, in reading order; the page's
    // list of them is checked against these.
    std::vector<std::string_view> keys = {};
};

// A command whose body takes its own argument struct, read by `read_args`.
template <ArgStruct Args>
CommandDef command(std::string_view name, CommandRun run,
                   Result<std::string> (*body)(const CommandContext&, Args)) {
    return {name, run,
            [name, body](const CommandContext& context, const nlohmann::json& args) -> Result<std::string> {
                return body(context, TRY(read_args<Args>(name, args)));
            },
            arg_keys<Args>()};
}

// A command without arguments; whatever the page sends is ignored.
inline CommandDef command(std::string_view name, CommandRun run,
                          Result<std::string> (*body)(const CommandContext&)) {
    return {name, run, [body](const CommandContext& context, const nlohmann::json&) { return body(context); }};
}

}  // namespace vornask
