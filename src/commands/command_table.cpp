#include "commands/account_commands.h"
#include "commands/app_commands.h"
#include "commands/device_commands.h"
#include "commands/dictation_commands.h"
#include "commands/history_commands.h"
#include "commands/settings_commands.h"
#include "commands/system_commands.h"
#include "settings/settings_json.h"
#include "commands/dispatcher.h"

namespace vornask {

namespace {

ArgSpec text(std::string_view key) { return {key, ArgKind::text, {}}; }
ArgSpec boolean(std::string_view key) { return {key, ArgKind::boolean, {}}; }
ArgSpec int64(std::string_view key) { return {key, ArgKind::int64, {}}; }
ArgSpec uint32(std::string_view key) { return {key, ArgKind::uint32, {}}; }
ArgSpec optional_texts(std::string_view key) { return {key, ArgKind::optional_texts, {}}; }
ArgSpec optional_uint64(std::string_view key) { return {key, ArgKind::optional_uint64, {}}; }

ArgSpec settings_record(std::string_view key) {
    return {key, ArgKind::record, [](const nlohmann::json& value) -> Result<std::any> {
                auto settings = TRY(read_settings_value(value));
                return std::any(std::move(settings));
            }};
}

ArgSpec speech_settings_record(std::string_view key) {
    return {key, ArgKind::record, [](const nlohmann::json& value) -> Result<std::any> {
                auto speech = TRY(speech_settings_from_value(value));
                return std::any(std::move(speech));
            }};
}

constexpr auto sync = CommandRun::sync;
constexpr auto fallible = CommandRun::async_fallible;
constexpr auto list = CommandRun::async_list;

}  // namespace

std::vector<CommandDef> command_table() {
    // A def without a body answers that the command is not available yet.
    return {
        {"get_settings", sync, {}, get_settings_command},
        {"save_settings", sync, {settings_record("settings")}, save_settings_command},
        {"default_prompts", sync, {}, default_prompts_command},
        // A search may read much of a long history: it waits for the
        // history's lock and its rows away from the UI thread.
        {"list_history", fallible, {text("query"), optional_texts("apps"), uint32("limit")},
         list_history_command},
        {"history_stats", sync, {int64("since")}, history_stats_command},
        {"delete_history", sync, {int64("id")}, delete_history_command},
        {"clear_history", sync, {}, clear_history_command},
        {"quit_app", sync, {}, quit_app_command},
        {"main_ready", sync, {}, main_ready_command},
        {"open_mic_privacy", sync, {}, open_mic_privacy_command},
        {"get_logs", sync, {}, get_logs_command},
        {"app_info", sync, {}, app_info_command},
        {"get_autostart", sync, {}, get_autostart_command},
        {"set_autostart", sync, {boolean("enabled")}, set_autostart_command},
        {"start_hotkey_capture", sync, {}, start_hotkey_capture_command},
        {"stop_hotkey_capture", sync, {}, stop_hotkey_capture_command},
        {"record_button", sync, {boolean("pressed")}, record_button_command},
        {"review_cancel", fallible, {optional_uint64("id")}, review_cancel_command},
        {"account_status", sync, {}, account_status_command},
        {"review_apply", fallible, {text("text"), optional_uint64("id")}, review_apply_command},
        {"test_stt", fallible, {speech_settings_record("stt"), text("provider")}, test_stt_command},
        {"test_llm", fallible, {settings_record("settings"), text("sample")}, test_llm_command},
        {"list_input_devices", list, {}, list_input_devices_command},
        {"list_running_apps", list, {}, list_running_apps_command},
        {"test_microphone", fallible, {text("device")}, test_microphone_command},
        {"test_all_microphones", list, {}, test_all_microphones_command},
        {"account_rules", fallible, {}, account_rules_command},
        {"account_send_code", fallible, {text("email"), text("purpose")}, account_send_code_command},
        {"account_register", fallible, {text("email"), text("password"), text("code")},
         account_register_command},
        {"account_login", fallible, {text("email"), text("password")}, account_login_command},
        {"account_reset_password", fallible, {text("email"), text("code"), text("password")},
         account_reset_password_command},
        {"account_logout", fallible, {}, account_logout_command},
        {"account_overview", fallible, {}, account_overview_command},
    };
}

}  // namespace vornask
