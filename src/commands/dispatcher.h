#pragma once
// The one entry for every page command: finds the command by its exact name,
// reads its arguments and runs it, inline for the quick ones and on the task
// pool for those that block.
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands/app_handle.h"
#include "commands/args.h"
#include "commands/async_frame.h"
#include "commands/invocation.h"
#include "core/json_text.h"
#include "core/result.h"

namespace vornask {

// A body gets the application and its read arguments and gives the result as
// compact JSON or a finished message.
using CommandBody = std::function<Result<std::string>(AppHandle& app, ArgList& args)>;

enum class CommandRun {
    sync,            // inline, on the calling (UI) thread
    async_fallible,  // on the pool; a crash rejects with the task text
    async_list,      // on the pool; a crash resolves with an empty list
};

struct CommandDef {
    std::string_view name;
    CommandRun run = CommandRun::sync;
    std::vector<ArgSpec> args;
    CommandBody body;
};

// The 33 commands with their argument specs and bodies.
std::vector<CommandDef> command_table();

// The names of the 33 commands, in table order.
std::vector<std::string_view> command_names();

// "command `{name}` is not available yet": the answer of a command whose
// work has not been built into this program yet.
std::string not_available_text(std::string_view command);

// The shell's answer to a name that no command has.
std::string unknown_command_text(std::string_view command);

class Dispatcher {
public:
    Dispatcher(AppHandle& app, TaskPool& pool, std::vector<CommandDef> table = command_table());

    // True for the 33 names (the invocation is then answered, now or later);
    // false for any other name, leaving the invocation unanswered for the
    // shell.
    bool handle_invoke(Invocation invocation);

private:
    struct Shared;
    std::shared_ptr<Shared> shared_;
};

}  // namespace vornask
