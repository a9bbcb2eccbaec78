#pragma once
// The pages compiled into the program, as the desktop serves them.
#include <optional>
#include <string_view>
#include <utility>

#include "app/assets.h"
#include "platform/gtk/desktop.h"

namespace vornask {

inline std::optional<PageFile> embedded_page_file(std::string_view path) {
    auto asset = load_asset(path);
    if (!asset) return std::nullopt;
    return PageFile{std::move(asset->content_type), std::move(asset->body)};
}

}  // namespace vornask
