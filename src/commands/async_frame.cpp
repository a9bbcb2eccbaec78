#include "commands/async_frame.h"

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
        out += " with message " + debug_quoted(s ? s : "");
    } catch (...) {
    }
    return out;
}

}  // namespace vornask
