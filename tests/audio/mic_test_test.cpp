/*
 * Runs short microphone tests on a fake backend and checks the device, level and error they
 * report. Each fake device is given buffers to deliver when its stream starts, so a very short
 * test still hears all of its audio. Testing one microphone returns either a result or an error;
 * probing folds the error into the result, so that one broken device does not hide the others.
 * Probing all devices runs them at the same time and returns the results in list order.
 */
#include <gtest/gtest.h>

#include "audio/mic_test.h"
#include "fakes/fake_audio_capture.h"
#include "support/log_capture.h"

namespace vornask {
namespace {

// Half a second of words: 90 ms bursts of a loud tone between 60 ms pauses.
std::vector<std::byte> speech_like() {
    std::vector<std::int16_t> s;
    for (int burst = 0; burst < 4; ++burst) {
        // A square wave of period 8 at amplitude 6000, about -14.7 dB. At 16 kHz 1440 samples fill
        // three 30 ms windows and the 960 of a pause fill two, so 8 of the 20 windows are quiet
        // and set the floor, while the loud ones decide on voice.
        for (int i = 0; i < 1440; ++i) s.push_back(static_cast<std::int16_t>(i % 8 < 4 ? 6000 : -6000));
        // The pause alternates between 0 and 1, far quieter than the burst without being flat
        // zero.
        for (int i = 0; i < 960; ++i) s.push_back(static_cast<std::int16_t>(i % 2));
    }
    return sample_bytes(s);
}

std::vector<std::byte> silence() { return sample_bytes(std::vector<std::int16_t>(8000, 0)); }

// The backend starts without devices or a default; each test adds what it needs.
class MicTests : public ::testing::Test {
protected:
    LogCapture log;
    FakeAudioBackend backend;
};

TEST_F(MicTests, DeviceNamesInListOrderWithoutUnreadableOnes) {
    backend.devices = {fake_device("Headset"), fake_device(std::nullopt), fake_device("Webcam"), fake_device("Headset")};
    // A name that occurs twice is listed twice, so the list matches the devices.
    EXPECT_EQ(list_input_device_names(backend), (std::vector<std::string>{"Headset", "Webcam", "Headset"}));
    backend.list_error = "Connection refused";
    // A failing list gives no names and no error, just like a system without devices.
    EXPECT_TRUE(list_input_device_names(backend).empty());
    FakeAudioBackend none;
    EXPECT_TRUE(list_input_device_names(none).empty());
}

TEST_F(MicTests, TestMeasuresWhatTheDeviceHeard) {
    struct Case {
        std::string requested;
        std::vector<std::byte> heard;
        std::string device;
        bool voice, silence, warned;
    };
    // A missing device is replaced by the default with one warning, and the result names the
    // device that was really used.
    const Case cases[] = {
        {"", speech_like(), "Built-in", true, false, false},
        {"Webcam", silence(), "Webcam", false, true, false},
        {"Missing", speech_like(), "Built-in", true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requested);
        clear_log_ring();
        backend.devices = {fake_device("Built-in"), fake_device("Webcam", 48000)};
        // Both devices hear the same audio, so a wrong choice shows in the device name and not in
        // the level.
        for (auto& d : backend.devices) d.on_start = {c.heard};
        backend.default_index = 0;
        auto test = mic_test(backend, c.requested, 5);
        ASSERT_TRUE(test) << test.error();
        EXPECT_EQ(test->device, c.device);
        EXPECT_EQ(test->level.hasVoice, c.voice);
        EXPECT_EQ(test->level.digitalSilence, c.silence);
        EXPECT_EQ(test->error, std::nullopt);
        EXPECT_EQ(backend.streams_open(), 0u) << "the test closes its microphone";
        EXPECT_EQ(log.messages().size(), c.warned ? 1u : 0u);
    }
}

TEST_F(MicTests, DeviceThatCannotBeOpened) {
    EXPECT_EQ(test_one_microphone(backend, "").error(),
              "没有找到可用的麦克风，检查设备是否连接，或在系统声音设置里启用录音设备");
    backend.devices = {fake_device("Headset")};
    backend.devices[0].build_error = "Device or resource busy";
    backend.default_index = 0;
    EXPECT_EQ(mic_test(backend, "Headset", 0).error(), "打开麦克风失败：Device or resource busy");

    // The same failure as above, but returned as a result: the device is the requested name, the
    // level keeps its defaults and the error has its own field.
    const MicTest probe = probe_device(backend, "Headset", 0);
    EXPECT_EQ(probe.device, "Headset");
    EXPECT_EQ(probe.error, std::optional<std::string>("打开麦克风失败：Device or resource busy"));
    EXPECT_EQ(mic_test_json(probe).dump(),
              R"({"device":"Headset","level":{"peakDb":-120.0,"loudestDb":-120.0,"floorDb":-120.0,)"
              R"("digitalSilence":true,"clipped":false,"hasVoice":false},)"
              R"("error":"打开麦克风失败：Device or resource busy"})");
}

TEST_F(MicTests, SuccessfulTestHasANullError) {
    backend.devices = {fake_device("Headset")};
    // The second sample is half of full scale, which is -6.02 dB. Being 16384 in magnitude, it
    // also ends digital silence.
    backend.devices[0].on_start = {sample_bytes(std::vector<std::int16_t>{0, -16384})};
    backend.default_index = 0;
    auto test = mic_test(backend, "", 0);
    ASSERT_TRUE(test);
    const auto json = mic_test_json(*test);
    // The key must be present with a null value, not left out.
    EXPECT_EQ(json["error"], nullptr);
    // The DC filter takes the first sample to 0; the second keeps its jump.
    EXPECT_EQ(json.dump().substr(0, 37), R"({"device":"Headset","level":{"peakDb")");
    EXPECT_NEAR(json["level"]["peakDb"].get<double>(), -6.02, 0.01);
    EXPECT_TRUE(json["level"]["digitalSilence"] == false);
}

TEST_F(MicTests, JsonCarriesOnlyUtf8) {
    // The byte 0xff cannot occur in UTF-8, and the JSON library refuses such text when it is
    // written out. It is replaced by U+FFFD, which is ef bf bd in UTF-8.
    MicTest odd{"Mic \xff", {}, std::nullopt};
    EXPECT_EQ(mic_test_json(odd)["device"], "Mic \xef\xbf\xbd");
}

TEST_F(MicTests, ProbeAllRecordsEveryDeviceAtOnce) {
    backend.devices = {fake_device("Headset"), fake_device("Broken", 8000), fake_device("Webcam", 48000), fake_device("Headset", 44100)};
    // This device fails at its start, so it can never join the others at the meeting point; that
    // is why three are awaited and not four.
    backend.devices[1].start_error = "Timeout";
    for (std::size_t i : {0u, 2u, 3u}) backend.devices[i].on_start = {speech_like()};
    backend.default_index = 2;
    backend.rendezvous = 3;  // each probe waits until the three that work have all started
    auto all = probe_all_microphones(backend, 5);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->size(), 4u);
    // Probes run one after another would leave the first waiting for starts that come too late,
    // and the backend would record the miss.
    EXPECT_FALSE(backend.rendezvous_missed());
    EXPECT_EQ((*all)[0].device, "Headset");
    EXPECT_EQ((*all)[1].device, "Broken");
    EXPECT_EQ((*all)[1].error, std::optional<std::string>("启动录音失败：Timeout"));
    // A failed probe keeps its place in the list, with the defaults of an empty recording as its
    // level.
    EXPECT_EQ((*all)[1].level.peakDb, -120.0);
    EXPECT_TRUE((*all)[1].level.digitalSilence);
    EXPECT_EQ((*all)[2].device, "Webcam");
    EXPECT_EQ((*all)[3].device, "Headset");
    for (std::size_t i : {0u, 2u, 3u}) {
        EXPECT_EQ((*all)[i].error, std::nullopt);
        EXPECT_TRUE((*all)[i].level.hasVoice);
    }
    // Both "Headset" probes opened the first device of that name.
    std::size_t at_16k = 0;
    // Probes open devices by name, so the second headset's own rate of 44100 never appears. The
    // other two devices run at 8000 and 48000, which leaves the two headset streams as the ones at
    // 16000.
    for (std::size_t i = 0; i < backend.streams_built(); ++i)
        at_16k += backend.stream(i)->format().sample_rate == 16000 ? 1 : 0;
    EXPECT_EQ(at_16k, 2u);
    EXPECT_EQ(backend.streams_open(), 0u);
}

TEST_F(MicTests, ProbeAllWithoutDevicesIsEmpty) {
    // Having nothing to probe is a success with an empty list, unlike testing one microphone,
    // which fails when there is none.
    auto all = probe_all_microphones(backend, 60'000);
    ASSERT_TRUE(all);
    EXPECT_TRUE(all->empty());
}

}  // namespace
}  // namespace vornask
