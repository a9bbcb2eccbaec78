#pragma once
// The one entry for every page command: finds the command by its exact name,
// reads its arguments and runs it, inline for the quick ones and on the task
// pool for those that block.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "commands/async_frame.h"
#include "commands/command.h"
#include "commands/command_context.h"
#include "commands/invocation.h"
#include "core/json_text.h"
#include "core/result.h"
#include "core/task_pool.h"

namespace vornask {

// The 33 commands with where they run and their bodies.
std::vector<CommandDef> command_table();

// The names of the 33 commands, in table order.
std::vector<std::string_view> command_names();

// "command `{name}` is not available yet": the answer of a command whose
// work has not been built into this program yet.
std::string not_available_text(std::string_view command);

// The shell's answer to a name that no command has.
std::string unknown_command_text(std::string_view command);

// The answer to a command called before start-up has registered the commands.
inline constexpr std::string_view kNotStartedText = "程序还没有启动完成";

class Dispatcher {
public:
    explicit Dispatcher(TaskPool& pool);

    // Once start-up has built the state: from here on the commands run on
    // `context`. Until then each of the 33 names is rejected with
    // kNotStartedText. Called once, on the thread that calls handle_invoke.
    void register_commands(CommandContext context, std::vector<CommandDef> table = command_table());

    // True for the 33 names (the invocation is then answered, now or later);
    // false for any other name, leaving the invocation unanswered for the
    // shell.
    bool handle_invoke(Invocation invocation);

private:
    struct Commands;
    TaskPool& pool_;
    // Shared with the tasks in flight, so an answer can come after the
    // dispatcher itself is gone.
    std::shared_ptr<const Commands> commands_;
};

}  // namespace vornask
