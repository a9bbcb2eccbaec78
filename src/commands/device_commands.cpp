/*
 * Runs the microphone commands on the audio layer of the dictation context and turns the results
 * into JSON text. An error from testing one device goes back to the caller, while an error from
 * probing all of them is logged and answered as an empty list.
 */
#include "commands/device_commands.h"

#include "audio/mic_test.h"
#include "commands/dispatcher.h"
#include "core/log.h"
#include "dictation/dictation_context.h"

namespace vornask {

Result<std::string> list_input_devices_command(const CommandContext& ctx) {
    nlohmann::json names = nlohmann::json::array();
    for (auto& name : list_input_device_names(ctx.dictation.audio)) names.push_back(std::move(name));
    return compact_json(names);
}

Result<std::string> test_microphone_command(const CommandContext& ctx, TestMicrophoneArgs args) {
    // A failure leaves the function here with its error, which the dispatcher turns into a
    // rejection.
    auto test = TRY(test_one_microphone(ctx.dictation.audio, args.device));
    return compact_json(mic_test_json(test));
}

Result<std::string> test_all_microphones_command(const CommandContext& ctx) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    auto tests = probe_all_microphones(ctx.dictation.audio);
    if (!tests) {
        // A list command has no failure to show; the page gets no devices.
        log_error("程序出错：" + tests.error());
        return std::string("[]");
    }
    for (const auto& test : *tests) list.push_back(mic_test_json(test));
    return compact_json(list);
}

}  // namespace vornask
