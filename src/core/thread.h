#pragma once
// Named threads whose uncaught exceptions are the program's "panic": logged
// as an ERROR line, ending only that thread.
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/result.h"

namespace vornask {

// Runs `body`; an exception escaping it is logged as "程序出错：…" and
// returned as that text.
std::optional<std::string> run_guarded(std::string_view where, const std::function<void()>& body);

// Starts a thread named `name` whose body runs guarded; a thread the system
// refuses to start is reported, never thrown.
Result<std::thread> spawn_thread(std::string name, std::function<void()> body);

// The "程序出错：…" text for the exception in flight.
std::string panic_text(std::string_view where, std::exception_ptr error);

}  // namespace vornask
