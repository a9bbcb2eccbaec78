/*
 * Builds the list that ties each page command's name to the function that runs it and to the place
 * it runs. The dispatcher indexes this table when the commands are registered; before that, the
 * names alone tell a known command from an unknown one. Each row goes through one of two
 * overloads, picked by whether the body takes an argument struct, so a row does not mention its
 * arguments.
 */
#include "commands/account_commands.h"
#include "commands/app_commands.h"
#include "commands/device_commands.h"
#include "commands/dictation_commands.h"
#include "commands/history_commands.h"
#include "commands/settings_commands.h"
#include "commands/system_commands.h"
#include "commands/dispatcher.h"

namespace vornask {

namespace {

// A body marked so holds up the thread that delivers the call until it returns, so it must not
// wait long.
constexpr auto sync = CommandRun::sync;
// Both an error result and an escaped exception reach the page as a rejection.
constexpr auto fallible = CommandRun::async_fallible;
// Only for bodies whose result is a JSON array, as a crash is answered with "[]". A returned error
// still rejects.
constexpr auto list = CommandRun::async_list;

}  // namespace

// Names must be unique, since the dispatcher's index keeps the first of two equal ones.
std::vector<CommandDef> command_table() {
    return {
        command("get_settings", sync, get_settings_command),
        command("save_settings", sync, save_settings_command),
        command("default_prompts", sync, default_prompts_command),
        // The history's lock may be held by a search that reads much of a
        // long history, or by a writer: every command that takes it waits
        // away from the UI thread.
        command("list_history", fallible, list_history_command),
        command("history_stats", fallible, history_stats_command),
        command("delete_history", fallible, delete_history_command),
        command("clear_history", fallible, clear_history_command),
        command("quit_app", sync, quit_app_command),
        command("main_ready", sync, main_ready_command),
        command("open_mic_privacy", sync, open_mic_privacy_command),
        command("get_logs", sync, get_logs_command),
        command("app_info", sync, app_info_command),
        command("get_autostart", sync, get_autostart_command),
        command("set_autostart", sync, set_autostart_command),
        command("start_hotkey_capture", sync, start_hotkey_capture_command),
        command("stop_hotkey_capture", sync, stop_hotkey_capture_command),
        command("record_button", sync, record_button_command),
        command("review_cancel", fallible, review_cancel_command),
        command("account_status", sync, account_status_command),
        command("review_apply", fallible, review_apply_command),
        command("test_stt", fallible, test_stt_command),
        command("test_llm", fallible, test_llm_command),
        command("list_input_devices", list, list_input_devices_command),
        command("list_running_apps", list, list_running_apps_command),
        command("test_microphone", fallible, test_microphone_command),
        command("test_all_microphones", list, test_all_microphones_command),
        command("account_rules", fallible, account_rules_command),
        command("account_send_code", fallible, account_send_code_command),
        command("account_register", fallible, account_register_command),
        command("account_login", fallible, account_login_command),
        command("account_reset_password", fallible, account_reset_password_command),
        command("account_logout", fallible, account_logout_command),
        command("account_overview", fallible, account_overview_command),
    };
}

}  // namespace vornask
