/*
 * Turns a blocking command into a job on the task pool and words the text for one that crashes.
 * The responder is held by both the job and the spawning call, and the result of the spawn decides
 * which of them answers.
 */
#include "commands/async_frame.h"

#include "core/log.h"
#include "core/text.h"

namespace vornask {

std::string task_panic_text(std::uint64_t task_id, std::exception_ptr error) {
    std::string out = "task " + std::to_string(task_id) + " panicked";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        out += " with message " + debug_quoted(e.what());
    } catch (const std::string& s) {
        out += " with message " + debug_quoted(s);
    } catch (const char* s) {
        // A thrown null pointer reads as an empty message, since no text can be read through it.
        out += " with message " + debug_quoted(s ? s : "");
    } catch (...) {
    }
    return out;
}

void spawn_command_task(TaskPool& pool, std::function<CommandAnswer(std::uint64_t task_id)> work,
                        Responder respond) {
    // Shared with the task, so the answer can still be given here when the
    // pool drops the job unrun.
    auto reply = std::make_shared<Responder>(std::move(respond));
    std::string why;
    bool spawned = pool.spawn(
        [work = std::move(work), reply](std::uint64_t task_id) { (*reply)(work(task_id)); }, &why);
    if (!spawned) {
        std::string text = "OS can't spawn worker thread: " + why;
        log_error("程序出错：" + text);
        (*reply)(CommandAnswer::reject(std::move(text)));
    }
}

}  // namespace vornask
