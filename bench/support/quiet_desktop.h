#pragma once
// A desktop that shows, plays and announces nothing, for benchmarks that
// time the pipeline's own work around it.
#include <optional>
#include <span>
#include <string>

#include "core/event_sink.h"
#include "dictation/hud_platform.h"

namespace vornask {

class QuietHud final : public HudPlatform {
public:
    // With a monitor, the HUD works out where it would stand on it.
    explicit QuietHud(std::optional<MonitorWorkArea> monitor = std::nullopt) : monitor_(monitor) {}
    std::optional<MonitorWorkArea> focused_monitor() override { return monitor_; }
    void show_window_at(PopupWindow, const PixelRect&) override {}
    void hide_window(PopupWindow) override {}

private:
    std::optional<MonitorWorkArea> monitor_;
};

class QuietCues final : public CuePlayer {
public:
    void play(std::span<const std::int16_t>, std::uint32_t) override {}
};

class QuietEvents final : public EventSink {
public:
    Result<void> emit(PageEvent, std::string, std::optional<std::string>) override { return {}; }
};

}  // namespace vornask
