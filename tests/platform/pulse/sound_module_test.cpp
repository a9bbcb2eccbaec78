#include "platform/pulse/sound_module.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/log_capture.h"

namespace vornask {
namespace {

bool has_line_starting(const LogCapture& capture, const std::string& start) {
    for (const auto& message : capture.messages())
        if (message.starts_with(start)) return true;
    return false;
}

// The module carries its own copy of the log; what it logs must still reach
// the program's, which the log page shows.
TEST(SoundModule, ItsLogLinesReachTheProgramsLog) {
    LogCapture capture;
    // No sound server there: the first cue is refused and said so once.
    ::setenv("PULSE_SERVER", "unix:/nonexistent/vornask-test-pulse", 1);
    auto sound = open_sound_module();
    ASSERT_TRUE(sound) << sound.error();
    ASSERT_TRUE(sound->audio);
    ASSERT_TRUE(sound->cues);
    static const std::int16_t silence[160] = {};
    sound->cues->play(silence, 16000);
    // The cue plays on a thread of its own; its warning is waited for.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!has_line_starting(capture, "[WARN] 播放提示音失败：") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(has_line_starting(capture, "[WARN] 播放提示音失败："));
    ::unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace vornask
