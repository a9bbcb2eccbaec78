#pragma once
// What the settings page needs to pick a microphone: the device names, a
// 2-second test of one device and a 3-second test of every device at once.
// Tests open their own streams, apart from the "audio" thread, and send no
// level events.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "audio/analysis.h"
#include "core/result.h"
#include "audio/audio_capture.h"

namespace vornask {

struct MicTest {
    std::string device;                // the device the test used (or, failed, the one asked for)
    LevelReport level;                 // always present; an empty recording's when the test failed
    std::optional<std::string> error;  // why the device could not be opened
};

// The input devices' names in the library's order; unreadable names are left
// out, duplicates kept; empty when the devices cannot be listed.
std::vector<std::string> list_input_device_names(AudioBackend& backend);

// Opens `device` (empty: the default; a name not found falls back to the
// default with a warning), records for `ms` milliseconds and measures it.
Result<MicTest> mic_test(AudioBackend& backend, const std::string& device, std::uint64_t ms);

// mic_test for 2 s.
Result<MicTest> test_one_microphone(AudioBackend& backend, const std::string& device);

// mic_test whose failure becomes the `error` of the result.
MicTest probe_device(AudioBackend& backend, const std::string& device, std::uint64_t ms);

// Every listed device recorded at the same time for `ms` (3 s by default),
// one thread each, results in list order; a probe whose thread failed is
// left out. Fails only when a thread cannot be started.
Result<std::vector<MicTest>> probe_all_microphones(AudioBackend& backend, std::uint64_t ms = 3000);

// {"device", "level": {…}, "error": text or null}, keys in this order.
nlohmann::ordered_json mic_test_json(const MicTest& test);

}  // namespace vornask
