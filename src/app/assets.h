#pragma once
// The page files compiled into the program, each stored as one Brotli
// stream and unpacked anew for every request.
#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace vornask {

struct EmbeddedAsset {
    std::string_view key;  // the request path, e.g. "/index.html"
    const unsigned char* data;
    std::size_t size;
};

// The table the build generated: "/index.html", "/floating.html",
// "/app-icon.svg", the scripts "/assets/….js" (each page's first and those
// they fetch later) and each page's stylesheet "/assets/….css".
std::span<const EmbeddedAsset> embedded_assets();

struct PageAsset {
    std::string content_type;
    std::string body;
};

// The content type that belongs to a key's extension; empty for an
// extension the table never holds.
std::string_view asset_content_type(std::string_view key);

// The unpacked asset stored under `path`, or none (the caller answers 404).
std::optional<PageAsset> load_asset(std::string_view path);

// The application icon as a 128x128 PNG, for the windows and the tray.
std::span<const unsigned char> app_icon_png();

// Unpacks one Brotli stream; none when it is damaged.
std::optional<std::string> brotli_unpack(const unsigned char* data, std::size_t size);

}  // namespace vornask
