// Where the clipboard and the synthetic keys can be reached from, as the
// types say it, checked when this file compiles. They are an
// InsertionPlatform's; in the core a ClipboardWork holds one and hands it out
// only for a turn, which the inserter and the selection reader take. No
// member of the dictation context, which the controller, the processing runs
// and the page commands work with, is either of the two; the pages reach the
// processes behind windows through a query of their own, and the foreground
// is built on the window and process calls alone.
#include <tuple>
#include <type_traits>
#include <utility>

#include "dictation/clipboard_work.h"
#include "dictation/dictation_context.h"
#include "dictation/foreground.h"

namespace vornask {
namespace {

template <class T>
constexpr bool reaches_clipboard_and_keys = std::is_base_of_v<InsertionPlatform, std::remove_cvref_t<T>> ||
                                            std::is_same_v<std::remove_cvref_t<T>, ClipboardWork>;

// Every member of the context by its declared type. Each one is named here,
// so a member added to the context stops the build until it is named, and
// then its type is checked below.
using ContextMembers = decltype([](DictationContext& context) {
    auto& [settings, login, remote, history, events, clock, hud, foreground, inserter, selection, review,
           processes, cues, windows, hotkeys, keys, audio, review_window] = context;
    return std::type_identity<
        std::tuple<decltype(settings), decltype(login), decltype(remote), decltype(history), decltype(events),
                   decltype(clock), decltype(hud), decltype(foreground), decltype(inserter), decltype(selection),
                   decltype(review), decltype(processes), decltype(cues), decltype(windows), decltype(hotkeys),
                   decltype(keys), decltype(audio), decltype(review_window)>>{};
}(std::declval<DictationContext&>()));

template <class... Members>
constexpr bool none_reaches_clipboard_and_keys(std::type_identity<std::tuple<Members...>>) {
    return (!reaches_clipboard_and_keys<Members> && ...);
}
static_assert(none_reaches_clipboard_and_keys(ContextMembers{}),
              "a member of the dictation context reaches the clipboard and the keys outside a turn");
static_assert(std::is_same_v<decltype(DictationContext::processes), ProcessQuery&>);

// Whether a type hands out the platform it was built on.
template <class T>
concept hands_out_platform = requires(T& holder) { holder.platform(); };
static_assert(!hands_out_platform<ClipboardWork> && hands_out_platform<ClipboardWork::Turn>,
              "the clipboard work hands out its platform only for a turn");
static_assert(!hands_out_platform<Foreground> && std::is_constructible_v<Foreground, ForegroundPlatform&>,
              "the foreground is built on the window and process calls alone");

}  // namespace
}  // namespace vornask
