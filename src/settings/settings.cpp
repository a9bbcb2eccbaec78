/*
 * Supplies the built-in default values and decides which application rule applies to a program.
 * default_settings assembles one record from the per-section builders, and the preset rules all
 * start from default_app_rule. The lookup runs from match_app_rule through names_program to
 * split_at, which cuts a rule's program list into pieces as views into its text. Apart from
 * constant tables nothing is shared between calls.
 */
#include "settings/settings.h"

#include <algorithm>

#include "core/text.h"

namespace vornask {

namespace {

// Windows program names first, then the executable names of the same
// programs on Linux (the basename of /proc/PID/exe).
constexpr const char* kChatApps =
    "WeChat.exe, Weixin.exe, QQ.exe, DingTalk.exe, Feishu.exe, Lark.exe, Telegram.exe, "
    "wechat, weixin, qq, com.alibabainc.dingtalk, dingtalk, feishu, lark, telegram-desktop, "
    "Telegram";
constexpr const char* kDocumentApps =
    "OUTLOOK.EXE, olk.exe, WINWORD.EXE, wps.exe, Notion.exe, Obsidian.exe, wps, obsidian";
constexpr const char* kCodingApps =
    "Code.exe, Cursor.exe, idea64.exe, pycharm64.exe, WindowsTerminal.exe, pwsh.exe, "
    "powershell.exe, cmd.exe, code, cursor, idea, pycharm, gnome-terminal-server, konsole, "
    "xfce4-terminal, mate-terminal, lxterminal, tilix, xterm, kitty, alacritty, wezterm-gui";

// Starts from the inheriting rule, so a preset differs from a blank rule only in its three texts;
// polish and method stay at inherit.
AppRule make_rule(const char* name, const char* apps, const char* style) {
    AppRule rule = default_app_rule();
    rule.name = name;
    rule.apps = apps;
    rule.style = style;
    return rule;
}

// The separators of a rule's program list. Spaces do not split: a program
// name may contain one.
bool split_at(std::string_view text, std::size_t i, std::size_t& width) {
    // The full-width separators take several bytes in UTF-8, so they are compared as whole strings
    // and the matched length goes back through width, which stays untouched when nothing matches.
    static constexpr std::string_view kSeparators[] = {"\n", "\r", ",", ";", "、", "，", "；"};
    for (std::string_view sep : kSeparators) {
        if (text.substr(i, sep.size()) == sep) {
            width = sep.size();
            return true;
        }
    }
    return false;
}

// Walks the list once. For "QQ.exe, wps" and the program "WPS", the comma at 6 yields "QQ.exe",
// which has the wrong length; the end at 11 yields " wps", trimmed to "wps", which matches.
bool names_program(std::string_view apps, std::string_view program) {
    std::size_t start = 0;
    std::size_t i = 0;
    // The bound includes apps.size(), because the last piece has no separator after it and is
    // tested on that extra pass.
    while (i <= apps.size()) {
        std::size_t width = 0;
        bool at_end = i == apps.size();
        if (at_end || split_at(apps, i, width)) {
            std::string_view piece = trim(apps.substr(start, i - start));
            // Folding ASCII letters cannot change a length, so the cheap size test goes first
            // without losing a match. Empty pieces, as in "a,,b", are passed over.
            if (!piece.empty() && piece.size() == program.size() &&
                ascii_lower(piece) == ascii_lower(program))
                return true;
            if (at_end) break;
            i += width;
            start = i;
        } else {
            // A single-byte step may land inside a multi-byte character. That cannot cause a false
            // split, since no UTF-8 character starts with a continuation byte.
            ++i;
        }
    }
    return false;
}

}  // namespace

std::map<std::string, Channel> default_channels() {
    return {
        {"custom", Channel{}},
        {"groq", Channel{"https://api.groq.com/openai/v1", "", "whisper-large-v3-turbo", {}}},
        {"openai", Channel{"https://api.openai.com/v1", "", "gpt-4o-mini-transcribe", {}}},
        {"siliconflow",
         Channel{"https://api.siliconflow.cn/v1", "", "FunAudioLLM/SenseVoiceSmall", {}}},
    };
}

SpeechSettings default_speech_settings() {
    SpeechSettings s;
    s.provider = SpeechProvider::builtin;
    s.protocol = SpeechProtocol::stream;
    s.final_pass = false;
    s.language = "zh";
    s.timeout_secs = 60;
    s.channels = default_channels();
    return s;
}

LlmSettings default_llm_settings() {
    LlmSettings s;
    s.enabled = true;
    s.provider = LlmProvider::builtin;
    s.temperature = 0.2f;
    s.timeout_secs = 60;
    return s;
}

HotkeySettings default_hotkey_settings() {
    HotkeySettings s;
    // repair_hotkeys in settings_store.cpp spells these two names again as its fallbacks, so both
    // places have to change together.
    s.dictation = "RAlt";
    s.command = "RCtrl";
    s.tap_to_lock = true;
    s.esc_cancel = true;
    return s;
}

InsertSettings default_insert_settings() {
    InsertSettings s;
    s.method = InsertMethod::paste;
    s.apply_mode = ApplyMode::automatic;
    s.restore_clipboard = true;
    s.restore_delay_ms = 400;
    return s;
}

GeneralSettings default_general_settings() {
    GeneralSettings s;
    s.sounds = true;
    s.max_record_secs = 300;
    s.min_record_ms = 350;
    s.history_limit = 20;
    return s;
}

AppearanceSettings default_appearance_settings() {
    AppearanceSettings s;
    s.theme = "system";
    s.mark_color = "#ff8a3d";
    s.mark_effect = "fade";
    s.show_diff = true;
    return s;
}

AppRule default_app_rule() {
    AppRule rule;
    rule.polish = RulePolish::inherit;
    rule.method = RuleMethod::inherit;
    return rule;
}

// match_app_rule takes the first hit, so the order here would decide if a program were ever put in
// two of the lists; at present they share none.
std::vector<AppRule> default_app_rules() {
    return {
        make_rule("聊天", kChatApps,
                  "即时聊天场景：语气口语自然，句子简短；只有一句话时句末不加句号。"),
        make_rule("邮件与文档", kDocumentApps, "邮件/文档场景：使用规范的书面语，段落清晰。"),
        make_rule("编程与终端", kCodingApps,
                  "编程场景：英文技术术语、命令、文件名和代码标识符保持原样拼写，不要翻译；"
                  "命令和代码中不要使用中文标点。"),
    };
}

Settings default_settings() {
    Settings s;
    s.stt = default_speech_settings();
    s.llm = default_llm_settings();
    s.hotkeys = default_hotkey_settings();
    s.insert = default_insert_settings();
    s.general = default_general_settings();
    s.appearance = default_appearance_settings();
    s.rules = default_app_rules();
    return s;
}

std::chrono::milliseconds restore_delay(const InsertSettings& insert) {
    // Compared as unsigned before the conversion, so a huge stored number cannot turn into a
    // negative duration. 400 stays 400 ms, while 25000 becomes 10000 ms.
    const auto longest = static_cast<std::uint64_t>(kLongestRestoreDelay.count());
    return std::chrono::milliseconds(std::min(insert.restore_delay_ms, longest));
}

Settings clone_settings(const Settings& settings) { return settings; }

AppRule clone_app_rule(const AppRule& rule) { return rule; }

// The result points into the caller's vector and is good only until that vector is changed or
// destroyed.
const AppRule* match_app_rule(const std::vector<AppRule>& rules, std::string_view program) {
    if (program.empty()) return nullptr;
    for (const AppRule& rule : rules) {
        if (names_program(rule.apps, program)) return &rule;
    }
    return nullptr;
}

}  // namespace vornask
