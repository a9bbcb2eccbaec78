#include "dictation/processing_gate.h"

#include <cstdio>
#include <string_view>

#include "core/text.h"

namespace vornask {

namespace {

// Devices that forward another machine's or program's sound: their digital
// silence says nothing about the privacy settings.
bool is_virtual_device(const std::string& device) {
    // Only ASCII letters change case; the Chinese names match as written.
    const std::string lower = ascii_lower(device);
    for (std::string_view mark : {"虚拟", "virtual", "远程", "todesk", "sunlogin", "向日葵",
                                  "vb-audio", "voicemeeter"})
        if (lower.find(mark) != std::string::npos) return true;
    return false;
}

}  // namespace

std::optional<std::string> audio_gate_message(const LevelReport& level,
                                              const RecordedAudio& audio) {
    if (!(level.loudestDb < kSpeechGateDb) && !level.clipped) return std::nullopt;
    const std::string& device = audio.device;
    if (audio.error)
        return "录音时麦克风「" + device + "」出错了（" + *audio.error + "），检查设备是否还连着";
    if (level.digitalSilence && is_virtual_device(device))
        return "麦克风「" + device + "」没有声音：在 设置 → 快捷键与输入 里点“测试全部麦克风”，选有声音的那个";
    if (level.clipped)
        return "麦克风「" + device + "」一直是满幅噪声（可能没接麦克风或增益太大），请换一个设备";
    // The desktop has no microphone privacy switch; a muted source is what
    // gives pure digital silence here.
    if (level.digitalSilence)
        return "麦克风「" + device + "」收到的是完全静音：多半是声音设置里把这个麦克风静音了";
    char peak[32];
    std::snprintf(peak, sizeof peak, "%.0f", level.peakDb);
    return "没有检测到说话声（麦克风「" + device + "」，最大音量 " + peak + " dB），换个设备或调大输入音量";
}

std::string empty_transcript_message(bool has_voice, const std::string& device) {
    if (has_voice) return "没有识别出文字";
    return "没有识别出文字：麦克风「" + device +
           "」好像没录到人声，到 设置 → 快捷键与输入 点“测试全部麦克风”";
}

}  // namespace vornask
