#pragma once
// The state the running program shares between the pages' commands, the
// controller and the history writer. Built once at start-up; lives until the
// process ends.
#include <filesystem>
#include <mutex>
#include <shared_mutex>

#include "dictation/controller_event.h"
#include "dictation/dictation_context.h"
#include "history/history_db.h"
#include "history/history_trims.h"
#include "settings/settings.h"

namespace vornask {

struct AppState final : SettingsSource {
    AppState(ControllerSender tx, std::filesystem::path settings_file, std::filesystem::path dir,
             Settings settings, HistoryDb history)
        : controller_tx(std::move(tx)),
          settings_path(std::move(settings_file)),
          data_dir(std::move(dir)),
          current_settings(std::move(settings)),
          history_db(std::move(history)) {}

    Settings settings_copy() const override {
        std::shared_lock lock(settings_mutex);
        return clone_settings(current_settings);
    }

    // Only the settings-saving command replaces the record after start-up.
    void replace_settings(Settings next) {
        std::unique_lock lock(settings_mutex);
        current_settings = std::move(next);
    }

    ControllerSender controller_tx;
    const std::filesystem::path settings_path;
    const std::filesystem::path data_dir;
    mutable std::shared_mutex settings_mutex;
    Settings current_settings;  // guarded by settings_mutex
    HistoryDb history_db;       // carries its own mutex
    // Declared after the history and the settings, so the trims still running
    // end before either goes.
    HistoryTrims history_trims{history_db, [this] {
        std::shared_lock lock(settings_mutex);
        return current_settings.general.history_limit;
    }};
};

}  // namespace vornask
