#pragma once
// Invokes one command through a dispatcher and waits for its answer.
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"

namespace vornask {

// None when the dispatcher did not handle the name.
inline std::optional<CommandAnswer> call(Dispatcher& dispatcher, const std::string& command,
                                         nlohmann::json args = nlohmann::json::object()) {
    auto promise = std::make_shared<std::promise<CommandAnswer>>();
    auto future = promise->get_future();
    Invocation inv{command, std::move(args), "main",
                   [promise](CommandAnswer a) { promise->set_value(std::move(a)); }};
    if (!dispatcher.handle_invoke(std::move(inv))) return std::nullopt;
    // A guard against a hang, not a measure of speed.
    if (future.wait_for(std::chrono::minutes(2)) != std::future_status::ready)
        return CommandAnswer::reject("no answer");
    return future.get();
}

}  // namespace vornask
