/*
 * Runs the microphone commands over a fake audio backend. A test first fills `backend` with
 * devices and then calls a command, which sees whatever is there at that moment. The same busy
 * device shows the difference between the two test commands: testing it alone rejects, while
 * testing all devices reports its error as one entry of a successful list.
 */
#include <gtest/gtest.h>

#include "call.h"
#include "fake_app.h"
#include "started_dispatcher.h"
#include "fakes/fake_audio_capture.h"

namespace vornask {
namespace {

using json = nlohmann::json;

// The started commands over a capture library that finds the microphones a
// case puts in `backend` (none unless it does), read when a command runs.
class DeviceCommands : public ::testing::Test {
protected:
    // Declared before `app`, which is given its address.
    FakeAudioBackend backend;
    FakeApp app{&backend};
    TaskPool pool;
    std::unique_ptr<AppState> state = memory_state();
    Dispatcher dispatcher = started_dispatcher(pool, app, *state);
};

TEST_F(DeviceCommands, ListTheNamedMicrophones) {
    // The device in the middle has no name and must be missing from the answer, not appear as null
    // or as an empty text.
    for (std::optional<std::string> name : {std::optional<std::string>("内置麦克风"),
                                            std::optional<std::string>(),
                                            std::optional<std::string>("USB Mic \"2\"")}) {
        FakeDeviceSpec device;
        device.name = name;
        backend.devices.push_back(device);
    }

    auto names = call(dispatcher, "list_input_devices");
    ASSERT_TRUE(names && names->ok);
    EXPECT_EQ(names->body, R"(["内置麦克风","USB Mic \"2\""])");
}

TEST_F(DeviceCommands, WithoutMicrophonesListsAreEmptyAndATestIsRefused) {
    for (const char* command : {"list_input_devices", "test_all_microphones"}) {
        auto answer = call(dispatcher, command);
        ASSERT_TRUE(answer && answer->ok) << command;
        EXPECT_EQ(answer->body, "[]") << command;
    }
    // An empty device name stands for the default microphone, and here there is none to fall back
    // on.
    auto test = call(dispatcher, "test_microphone", json::parse(R"({"device":""})"));
    ASSERT_TRUE(test);
    EXPECT_FALSE(test->ok);
    EXPECT_EQ(test->body, "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备");
}

// A silent built-in microphone (the default) and one that is busy.
void two_microphones(FakeAudioBackend& backend) {
    FakeDeviceSpec quiet;
    quiet.name = "内置麦克风";
    quiet.format = InputFormat{1, 16000, SampleFormat::i16};
    // 8000 zero samples in one channel at 16000 a second make half a second of complete silence,
    // delivered as one block.
    quiet.on_start = {sample_bytes(std::vector<std::int16_t>(8000, 0))};
    FakeDeviceSpec busy;
    busy.name = "USB Mic";
    busy.build_error = "Device or resource busy";
    backend.devices = {quiet, busy};
    // Index 0 is the silent microphone; the rows with an empty or unknown name rely on it being
    // the default.
    backend.default_index = 0;
}

// Compared as text, so the order of the keys and the `-120.0` form count too.
const char* const kSilentTest =
    R"({"device":"内置麦克风","level":{"peakDb":-120.0,"loudestDb":-120.0,"floorDb":-120.0,)"
    R"("digitalSilence":true,"clipped":false,"hasVoice":false},"error":null})";

TEST_F(DeviceCommands, TestOneMicrophoneAnswersWithWhatWasTested) {
    two_microphones(backend);
    struct Case {
        std::string device;
        bool ok;
        std::string body;
    };
    const Case cases[] = {
        {"", true, kSilentTest},
        {"没有这个", true, kSilentTest},  // not found: the default device is tested and named
        {"USB Mic", false, "打开麦克风失败：Device or resource busy"},
    };
    for (const auto& c : cases) {
        auto answer = call(dispatcher, "test_microphone", json{{"device", c.device}});
        ASSERT_TRUE(answer) << c.device;
        EXPECT_EQ(answer->ok, c.ok) << c.device;
        EXPECT_EQ(answer->body, c.body) << c.device;
    }
}

// The busy device has the same level values as the silent one, so in this list only `error` tells
// a failed test from a silent microphone.
TEST_F(DeviceCommands, TestAllMicrophonesKeepsTheListOrderAndTheFailures) {
    two_microphones(backend);
    auto answer = call(dispatcher, "test_all_microphones");
    ASSERT_TRUE(answer && answer->ok);
    EXPECT_EQ(answer->body,
              std::string("[") + kSilentTest +
                  R"(,{"device":"USB Mic","level":{"peakDb":-120.0,"loudestDb":-120.0,"floorDb":-120.0,)"
                  R"("digitalSilence":true,"clipped":false,"hasVoice":false},)"
                  R"("error":"打开麦克风失败：Device or resource busy"}])");
}

}  // namespace
}  // namespace vornask
