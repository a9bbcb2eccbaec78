/*
 * Looks up an embedded page file by its path, unpacks it and pairs it with its content type.
 * Nothing is cached, so calls share only the read-only table.
 */
#include "app/assets.h"

#include <brotli/decode.h>

#include <memory>

namespace vornask {

namespace {

// The size test must come first: for "a" and ".html", 1 - 5 would wrap around and substr would
// throw.
bool ends_with(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

}  // namespace

std::string_view asset_content_type(std::string_view key) {
    if (ends_with(key, ".html")) return "text/html";
    if (ends_with(key, ".js")) return "text/javascript";
    if (ends_with(key, ".css")) return "text/css";
    if (ends_with(key, ".svg")) return "image/svg+xml";
    return {};
}

std::optional<std::string> brotli_unpack(const unsigned char* data, std::size_t size) {
    // The deleter frees the decoder on every return path.
    std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> state(
        BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
    if (!state) return std::nullopt;
    std::string out;
    const uint8_t* next_in = data;
    size_t avail_in = size;
    char buffer[64 * 1024];
    // The decoder advances next_in and avail_in itself, while the output buffer starts afresh each
    // round. 150000 unpacked bytes arrive as 65536, 65536 and 18928.
    for (;;) {
        uint8_t* next_out = reinterpret_cast<uint8_t*>(buffer);
        size_t avail_out = sizeof buffer;
        BrotliDecoderResult r = BrotliDecoderDecompressStream(state.get(), &avail_in, &next_in,
                                                              &avail_out, &next_out, nullptr);
        out.append(buffer, sizeof buffer - avail_out);
        // Bytes left over after the stream's end count as damage.
        if (r == BROTLI_DECODER_RESULT_SUCCESS) return avail_in == 0 ? std::optional(out) : std::nullopt;
        if (r == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) continue;
        return std::nullopt;  // an error, or the stream ended early
    }
}

std::optional<PageAsset> load_asset(std::string_view path) {
    for (const EmbeddedAsset& asset : embedded_assets()) {
        // Only an exact match counts, leading slash included.
        if (asset.key != path) continue;
        auto body = brotli_unpack(asset.data, asset.size);
        // To the caller, a damaged asset looks the same as an unknown path.
        if (!body) return std::nullopt;
        return PageAsset{std::string(asset_content_type(asset.key)), std::move(*body)};
    }
    return std::nullopt;
}

}  // namespace vornask
