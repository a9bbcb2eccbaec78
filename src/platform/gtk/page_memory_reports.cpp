/*
 * Words each answer for the log, holding back a repeated failure.
 */
#include "platform/gtk/page_memory_reports.h"

namespace vornask {

std::optional<std::string> PageMemoryReports::line(const Result<std::string>& answer,
                                                   std::chrono::milliseconds took) {
    if (answer) {
        failing_.reset();
        return "网页进程已交还闲置内存（" + *answer + "，" + std::to_string(took.count()) + " ms）";
    }
    // An empty failing_ equals no text, so the first failure after a success is said.
    if (failing_ == answer.error()) return std::nullopt;
    failing_ = answer.error();
    return "网页进程不能交还闲置内存：" + answer.error();
}

}  // namespace vornask
