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

// Every command with where it runs and its body.
std::vector<CommandDef> command_table();

// The commands' names, in table order.
std::vector<std::string_view> command_names();

// The shell's answer to a name that no command has.
std::string unknown_command_text(std::string_view command);

// The answer to a command called before start-up has registered the commands.
inline constexpr std::string_view kNotStartedText = "程序还没有启动完成";

class Dispatcher {
public:
    explicit Dispatcher(TaskPool& pool);

    // Once start-up has built the state: from here on the commands run on
    // `context`. Until then each command's name is rejected with
    // kNotStartedText. Called once, on the thread that calls handle_invoke.
    void register_commands(CommandContext context, std::vector<CommandDef> table = command_table());

    // True for a command's name (the invocation is then answered, now or later);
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
