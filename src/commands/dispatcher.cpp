/*
 * Takes a page call from its name to its answer. Registration stores the context and the table in
 * one shared block; a call is then looked up by name and run either at once or as a pool task that
 * keeps the block alive. Both ways go through one runner that turns a result, an error or an
 * escaped exception into an answer. Before registration a known name is rejected and an unknown
 * one is left to the caller.
 */
#include "commands/dispatcher.h"

#include <algorithm>
#include <exception>
#include <unordered_map>

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

std::string unknown_command_text(std::string_view command) {
    std::string out = "command ";
    out += command;
    out += " not found";
    return out;
}

// The views outlive the temporary table because the names in it are string literals.
std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& def : command_table()) names.push_back(def.name);
    return names;
}

// The index points into the table, so the table must not change once indexed, and a copy of this
// struct would still point at the old rows. The context holds references, whose objects must
// outlive every task.
struct Dispatcher::Commands {
    CommandContext context;
    std::vector<CommandDef> table;
    std::unordered_map<std::string_view, const CommandDef*> by_name;
};

Dispatcher::Dispatcher(TaskPool& pool) : pool_(pool) {}

void Dispatcher::register_commands(CommandContext context, std::vector<CommandDef> table) {
    auto commands = std::make_shared<Commands>(Commands{context, std::move(table), {}});
    for (const auto& def : commands->table) commands->by_name.emplace(def.name, &def);
    commands_ = std::move(commands);
}

namespace {

// Reads the arguments and runs the body; an exception escaping either is a
// crash, which `crashed` turns into the answer.
template <class OnCrash>
CommandAnswer run_command(const CommandDef& def, const CommandContext& context, const nlohmann::json& args,
                          OnCrash crashed) {
    try {
        Result<std::string> result = def.call(context, args);
        if (result) return CommandAnswer::resolve(std::move(*result));
        return CommandAnswer::reject(std::move(result.error()));
    } catch (...) {
        return crashed(std::current_exception());
    }
}

bool is_command_name(std::string_view name) {
    static const std::vector<std::string_view> names = command_names();
    return std::find(names.begin(), names.end(), name) != names.end();
}

}  // namespace

bool Dispatcher::handle_invoke(Invocation invocation) {
    if (!commands_) {
        if (!is_command_name(invocation.command)) return false;
        invocation.respond(CommandAnswer::reject(std::string(kNotStartedText)));
        return true;
    }
    auto found = commands_->by_name.find(invocation.command);
    if (found == commands_->by_name.end()) return false;
    const CommandDef& def = *found->second;

    if (def.run == CommandRun::sync) {
        invocation.respond(run_command(def, commands_->context, invocation.args, [&](std::exception_ptr error) {
            // The UI thread must live on; the page learns what went wrong.
            std::string text = panic_text("command " + std::string(def.name), error);
            log_error(text);
            return CommandAnswer::reject(std::move(text));
        }));
        return true;
    }

    // The job holds the shared block, which keeps the plain pointer to the definition valid.
    spawn_command_task(
        pool_,
        [commands = commands_, def = &def, args = std::move(invocation.args)](std::uint64_t task_id) {
            return run_command(*def, commands->context, args, [&](std::exception_ptr error) {
                // The log names the command, as in "task 7 (test_stt)"; a rejected page call is
                // told only the task number and the message.
                log_error(panic_text("task " + std::to_string(task_id) + " (" + std::string(def->name) + ")",
                                     error));
                return def->run == CommandRun::async_list ? CommandAnswer::resolve("[]")
                                                          : CommandAnswer::reject(task_panic_text(task_id, error));
            });
        },
        std::move(invocation.respond));
    return true;
}

}  // namespace vornask
