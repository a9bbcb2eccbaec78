#include "commands/dispatcher.h"

#include <unordered_map>

#include "core/log.h"
#include "core/thread.h"

namespace vornask {

std::string not_available_text(std::string_view command) {
    std::string out = "command `";
    out += command;
    out += "` is not available yet";
    return out;
}

std::string unknown_command_text(std::string_view command) {
    std::string out = "command ";
    out += command;
    out += " not found";
    return out;
}

std::vector<std::string_view> command_names() {
    std::vector<std::string_view> names;
    for (const auto& def : command_table()) names.push_back(def.name);
    return names;
}

struct Dispatcher::Shared {
    AppHandle* app = nullptr;
    TaskPool* pool = nullptr;
    std::vector<CommandDef> table;
    std::unordered_map<std::string_view, const CommandDef*> by_name;
};

Dispatcher::Dispatcher(AppHandle& app, TaskPool& pool, std::vector<CommandDef> table)
    : shared_(std::make_shared<Shared>()) {
    shared_->app = &app;
    shared_->pool = &pool;
    shared_->table = std::move(table);
    for (const auto& def : shared_->table) shared_->by_name.emplace(def.name, &def);
}

namespace {

CommandAnswer run_body(const CommandDef& def, AppHandle& app, ArgList& args) {
    Result<std::string> result = def.body ? def.body(app, args) : fail(not_available_text(def.name));
    if (result) return CommandAnswer::resolve(std::move(*result));
    return CommandAnswer::reject(std::move(result.error()));
}

}  // namespace

bool Dispatcher::handle_invoke(Invocation invocation) {
    auto found = shared_->by_name.find(invocation.command);
    if (found == shared_->by_name.end()) return false;
    const CommandDef& def = *found->second;

    if (def.run == CommandRun::sync) {
        auto args = read_args(def.name, invocation.args, def.args);
        if (!args) {
            invocation.respond(CommandAnswer::reject(std::move(args.error())));
            return true;
        }
        CommandAnswer answer;
        try {
            answer = run_body(def, *shared_->app, *args);
        } catch (...) {
            // The UI thread must live on; the page learns what went wrong.
            std::string text = panic_text("command " + std::string(def.name), std::current_exception());
            log_error(text);
            answer = CommandAnswer::reject(std::move(text));
        }
        invocation.respond(std::move(answer));
        return true;
    }

    // The task keeps the table alive through `shared`, so an answer can come
    // after the dispatcher itself is gone.
    auto shared = shared_;
    auto inv = std::make_shared<Invocation>(std::move(invocation));
    std::string why;
    bool spawned = shared_->pool->spawn(
        [shared, inv, def = &def](std::uint64_t task_id) {
            auto args = read_args(def->name, inv->args, def->args);
            if (!args) {
                inv->respond(CommandAnswer::reject(std::move(args.error())));
                return;
            }
            CommandAnswer answer;
            try {
                answer = run_body(*def, *shared->app, *args);
            } catch (...) {
                auto error = std::current_exception();
                log_error(panic_text("task " + std::to_string(task_id) + " (" +
                                         std::string(def->name) + ")",
                                     error));
                answer = def->run == CommandRun::async_list
                             ? CommandAnswer::resolve("[]")
                             : CommandAnswer::reject(task_panic_text(task_id, error));
            }
            inv->respond(std::move(answer));
        },
        &why);
    if (!spawned) {
        // Left alone the page would wait for ever; tell it what went wrong.
        std::string text = "OS can't spawn worker thread: " + why;
        log_error("程序出错：" + text);
        inv->respond(CommandAnswer::reject(std::move(text)));
    }
    return true;
}

}  // namespace vornask
