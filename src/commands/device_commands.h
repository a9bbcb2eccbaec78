/*
 * Declares the argument struct and the functions that the command table pairs with their names.
 */
#pragma once
// Bodies of the microphone commands.
#include <string>
#include <tuple>

#include "commands/args.h"
#include "commands/command_context.h"
#include "core/result.h"

namespace vornask {

struct TestMicrophoneArgs {
    std::string device;  // "" for the default
    // Pairs the page's key with the member it fills, so a rename on either side has to be matched
    // here.
    static constexpr auto fields() { return std::tuple{arg_field("device", &TestMicrophoneArgs::device)}; }
};

Result<std::string> list_input_devices_command(const CommandContext& ctx);
Result<std::string> test_microphone_command(const CommandContext& ctx, TestMicrophoneArgs args);
Result<std::string> test_all_microphones_command(const CommandContext& ctx);

}  // namespace vornask
