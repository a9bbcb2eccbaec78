/*
 * Keeps an exception that escapes a thread's body from ending the program. spawn_thread runs the
 * body through run_guarded, which catches whatever comes out, has panic_text word it, logs that
 * text and hands it back.
 */
#include "core/thread.h"

#include <pthread.h>

#include <system_error>

#include "core/log.h"

namespace vornask {

std::string panic_text(std::string_view where, std::exception_ptr error) {
    std::string what;
    try {
        // Rethrowing is how the message inside an exception_ptr is reached, so `error` must not be
        // null.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        what = e.what();
    } catch (...) {
        what = "unknown exception";
    }
    std::string text = "程序出错：";
    text += where;
    text += ": ";
    text += what;
    return text;
}

std::optional<std::string> run_guarded(std::string_view where, const std::function<void()>& body) {
    try {
        body();
        return std::nullopt;
    } catch (...) {
        std::string text = panic_text(where, std::current_exception());
        log_error(text);
        return text;
    }
}

Result<std::thread> spawn_thread(std::string name, std::function<void()> body) {
    try {
        // `name` is copied, not moved, because the handler below still needs it when the thread
        // cannot start.
        return std::thread([name, body = std::move(body)] {
            // Linux limits thread names to 15 bytes.
            pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
            run_guarded("thread '" + name + "'", body);
        });
    } catch (const std::system_error& e) {
        return fail("无法启动线程 " + name + "：" + e.what());
    }
}

}  // namespace vornask
