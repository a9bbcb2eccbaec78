#pragma once
// Bodies of the microphone commands.
#include "commands/app_handle.h"
#include "commands/args.h"
#include "core/result.h"

namespace vornask {

Result<std::string> list_input_devices_command(AppHandle& app, ArgList& args);
// args: the device name ("" for the default).
Result<std::string> test_microphone_command(AppHandle& app, ArgList& args);
Result<std::string> test_all_microphones_command(AppHandle& app, ArgList& args);

}  // namespace vornask
