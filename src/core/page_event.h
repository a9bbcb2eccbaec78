#pragma once
// The events the program sends to the pages. A page hears an event only by
// its exact name, and a name spelled differently on the two sides builds and
// runs with the page never hearing it, so every emit names its event by this
// enum and the name goes out from the table below, the one the list the pages
// are held against is written from.
#include <cstdint>
#include <span>
#include <string_view>

#include "core/enum_names.h"

namespace vornask {

enum class PageEvent : std::uint8_t {
    hud_state,             // the HUD's capsule: phase, mode and texts
    hud_transcript,        // the live transcript of the recording
    hud_hidden,            // the HUD's capsule went away
    audio_level,           // the microphone's level while recording
    page_memory_released,  // the web process gave its memory back
    review_open,           // a result waits in the review window
    button_result,         // the text of a recording from the main page's button
    button_finished,       // that recording is over
    hotkey_capture,        // a key pressed while a hotkey is being recorded
    hotkey_capture_end,    // the recording of a hotkey ended
    quit_requested,        // the tray asks the main page to save and quit
    account_updated,       // the account's status changed
    settings_updated,      // the settings were saved
    history_updated,       // rows of the history came or went
};

inline constexpr EnumName<PageEvent> kPageEventNames[] = {
    {PageEvent::hud_state, "hud-state"},
    {PageEvent::hud_transcript, "hud-transcript"},
    {PageEvent::hud_hidden, "hud-hidden"},
    {PageEvent::audio_level, "audio-level"},
    {PageEvent::page_memory_released, "page-memory-released"},
    {PageEvent::review_open, "review-open"},
    {PageEvent::button_result, "button-result"},
    {PageEvent::button_finished, "button-finished"},
    {PageEvent::hotkey_capture, "hotkey-capture"},
    {PageEvent::hotkey_capture_end, "hotkey-capture-end"},
    {PageEvent::quit_requested, "quit-requested"},
    {PageEvent::account_updated, "account-updated"},
    {PageEvent::settings_updated, "settings-updated"},
    {PageEvent::history_updated, "history-updated"},
};
constexpr std::span<const EnumName<PageEvent>> enum_names(PageEvent) { return kPageEventNames; }
// A case for every event, so the table is held to the enum (enum_names.h).
static_assert(enum_names_complete<PageEvent>([](PageEvent event) {
    switch (event) {
        case PageEvent::hud_state:
        case PageEvent::hud_transcript:
        case PageEvent::hud_hidden:
        case PageEvent::audio_level:
        case PageEvent::page_memory_released:
        case PageEvent::review_open:
        case PageEvent::button_result:
        case PageEvent::button_finished:
        case PageEvent::hotkey_capture:
        case PageEvent::hotkey_capture_end:
        case PageEvent::quit_requested:
        case PageEvent::account_updated:
        case PageEvent::settings_updated:
        case PageEvent::history_updated: return true;
    }
    return false;
}));

// The event's name as the pages listen for it.
constexpr std::string_view page_event_name(PageEvent event) { return enum_name(event); }

}  // namespace vornask
