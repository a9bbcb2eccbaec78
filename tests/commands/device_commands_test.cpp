#include <gtest/gtest.h>

#include "call.h"
#include "fake_app.h"
#include "platform/fake/fake_audio_capture.h"

namespace vornask {
namespace {

using json = nlohmann::json;

class MicApp : public FakeApp {
public:
    AudioBackend* audio_backend() override { return backend; }
    AudioBackend* backend = nullptr;
};

TEST(DeviceCommands, ListTheNamedMicrophones) {
    FakeAudioBackend backend;
    for (std::optional<std::string> name : {std::optional<std::string>("内置麦克风"),
                                            std::optional<std::string>(),
                                            std::optional<std::string>("USB Mic \"2\"")}) {
        FakeDeviceSpec device;
        device.name = name;
        backend.devices.push_back(device);
    }
    MicApp app;
    app.backend = &backend;
    TaskPool pool;
    Dispatcher dispatcher(app, pool);

    auto names = call(dispatcher, "list_input_devices");
    ASSERT_TRUE(names && names->ok);
    EXPECT_EQ(names->body, R"(["内置麦克风","USB Mic \"2\""])");
}

TEST(DeviceCommands, WithoutMicrophonesListsAreEmptyAndATestIsRefused) {
    MicApp app;  // no backend at all
    TaskPool pool;
    Dispatcher dispatcher(app, pool);
    for (const char* command : {"list_input_devices", "test_all_microphones"}) {
        auto answer = call(dispatcher, command);
        ASSERT_TRUE(answer && answer->ok) << command;
        EXPECT_EQ(answer->body, "[]") << command;
    }
    auto test = call(dispatcher, "test_microphone", json::parse(R"({"device":""})"));
    ASSERT_TRUE(test);
    EXPECT_FALSE(test->ok);
    EXPECT_EQ(test->body, "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备");
}

}  // namespace
}  // namespace vornask
