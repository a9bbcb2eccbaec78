/*
 * Opens the X11 insertion platform, then builds the HUD platform, cue player and window list, and
 * hands all four out together. Only the insertion step reports failure, and it runs first because
 * the others draw on its windows.
 */
#include "platform/gtk/dictation_desktop.h"

#include "platform/gtk/gtk_hud_platform.h"
#include "platform/pulse/pulse_cue_player.h"
#include "platform/x11/insertion/x11_insertion_platform.h"
#include "platform/x11/insertion/x11_window_list.h"

namespace vornask {

// Members are destroyed in reverse order, so the window list and HUD go before the insertion
// platform whose windows() they were given.
struct DictationDesktop::Parts {
    std::unique_ptr<X11InsertionPlatform> insertion;
    std::unique_ptr<GtkHudPlatform> hud;
    std::unique_ptr<PulseCuePlayer> cues;
    std::unique_ptr<X11WindowList> windows;
};

DictationDesktop::DictationDesktop(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

DictationDesktop::~DictationDesktop() = default;

Result<std::unique_ptr<DictationDesktop>> DictationDesktop::open(GtkDesktop& desktop) {
    auto insertion = X11InsertionPlatform::open();
    if (!insertion) return fail(insertion.error());
    auto parts = std::make_unique<Parts>();
    parts->insertion = std::move(*insertion);
    parts->hud = std::make_unique<GtkHudPlatform>(desktop, parts->insertion->windows());
    parts->cues = std::make_unique<PulseCuePlayer>();
    parts->windows = std::make_unique<X11WindowList>(parts->insertion->windows());
    // The constructor is private, which std::make_unique could not reach.
    return std::unique_ptr<DictationDesktop>(new DictationDesktop(std::move(parts)));
}

DesktopServices DictationDesktop::services() {
    return {*parts_->insertion, *parts_->hud, *parts_->cues, *parts_->windows};
}

}  // namespace vornask
