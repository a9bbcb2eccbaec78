#pragma once
// One call of a page command as the desktop shell hands it over, and its
// answer. Whoever holds the invocation must answer it exactly once.
#include <functional>
#include <string>

#include <nlohmann/json.hpp>

namespace vornask {

struct CommandAnswer {
    bool ok = false;
    // ok: the result as compact JSON ("null" when there is none);
    // otherwise the plain message the page shows.
    std::string body;

    static CommandAnswer resolve(std::string json) { return {true, std::move(json)}; }
    static CommandAnswer reject(std::string message) { return {false, std::move(message)}; }
};

// May be called from any thread.
using Responder = std::function<void(CommandAnswer)>;

struct Invocation {
    std::string command;
    nlohmann::json args;  // the page's argument object
    std::string window;   // label of the calling window
    Responder respond;
};

}  // namespace vornask
