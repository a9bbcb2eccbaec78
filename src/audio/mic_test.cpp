#include "audio/mic_test.h"

#include <chrono>
#include <thread>

#include "audio/capture.h"
#include "core/text.h"
#include "core/thread.h"

namespace vornask {

std::vector<std::string> list_input_device_names(AudioBackend& backend) {
    std::vector<std::string> names;
    auto devices = backend.input_devices();
    if (!devices) return names;
    for (const auto& device : *devices)
        if (auto name = device->name()) names.push_back(std::move(*name));
    return names;
}

Result<MicTest> mic_test(AudioBackend& backend, const std::string& device, std::uint64_t ms) {
    auto capture = TRY(open_microphone(backend, nullptr, device, {}));
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));

    MicTest test;
    test.device = capture.device;
    std::shared_ptr<Recorder> recorder = capture.recorder;
    capture.stream.reset();  // stops capture: the flush below is the last word
    std::lock_guard lock(recorder->mutex);
    resample_and_push(*recorder, {}, true);
    test.level = analyze_recording(recorder->samples);
    return test;
}

Result<MicTest> test_one_microphone(AudioBackend& backend, const std::string& device) {
    return mic_test(backend, device, 2000);
}

MicTest probe_device(AudioBackend& backend, const std::string& device, std::uint64_t ms) {
    auto tested = mic_test(backend, device, ms);
    if (tested) return std::move(*tested);
    return MicTest{device, analyze_recording({}), tested.error()};
}

Result<std::vector<MicTest>> probe_all_microphones(AudioBackend& backend, std::uint64_t ms) {
    const std::vector<std::string> names = list_input_device_names(backend);
    // One slot per probe, written by its thread alone and read after the join.
    std::vector<std::optional<MicTest>> results(names.size());
    std::vector<std::thread> probes;
    probes.reserve(names.size());
    bool spawned_all = true;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto probe = spawn_thread("mic-probe", [&backend, &results, &names, i, ms] {
            // A probe that fails is logged by its own name and leaves its slot empty.
            run_guarded("microphone probe", [&] { results[i] = probe_device(backend, names[i], ms); });
        });
        if (!probe) {
            spawned_all = false;
            break;
        }
        probes.push_back(std::move(*probe));
    }
    for (auto& probe : probes) probe.join();
    if (!spawned_all) return fail("failed to spawn thread");

    std::vector<MicTest> tests;
    for (auto& result : results)
        if (result) tests.push_back(std::move(*result));
    return tests;
}

nlohmann::ordered_json mic_test_json(const MicTest& test) {
    nlohmann::ordered_json j = nlohmann::ordered_json::object();
    // The JSON writer refuses bytes that are not UTF-8; a device name is the
    // library's to choose.
    j["device"] = decode_utf8_lossy(test.device);
    j["level"] = level_report_json(test.level);
    j["error"] = test.error ? nlohmann::ordered_json(decode_utf8_lossy(*test.error))
                           : nlohmann::ordered_json(nullptr);
    return j;
}

}  // namespace vornask
