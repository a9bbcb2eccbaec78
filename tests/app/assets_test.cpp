#include "app/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <map>

namespace vornask {
namespace {

std::string read_built(const std::string& key) {
    std::ifstream in(std::string(VORNASK_PAGE_DIST) + key, std::ios::binary);
    EXPECT_TRUE(in) << key;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(EmbeddedAssets, HoldTheFourPageFilesWithTheirContentTypes) {
    std::map<std::string, std::string> types;
    for (const auto& asset : embedded_assets())
        types[std::string(asset.key)] = std::string(asset_content_type(asset.key));
    ASSERT_EQ(types.size(), 4u);
    EXPECT_EQ(types.at("/index.html"), "text/html");
    EXPECT_EQ(types.at("/app-icon.svg"), "image/svg+xml");
    int scripts = 0, styles = 0;
    for (const auto& [key, type] : types) {
        if (key.starts_with("/assets/") && key.ends_with(".js")) {
            ++scripts;
            EXPECT_EQ(type, "text/javascript");
        }
        if (key.starts_with("/assets/") && key.ends_with(".css")) {
            ++styles;
            EXPECT_EQ(type, "text/css");
        }
    }
    EXPECT_EQ(scripts, 1);
    EXPECT_EQ(styles, 1);
}

TEST(EmbeddedAssets, UnpackToTheBuiltFilesExactly) {
    for (const auto& asset : embedded_assets()) {
        auto served = load_asset(asset.key);
        ASSERT_TRUE(served) << asset.key;
        EXPECT_EQ(served->body, read_built(std::string(asset.key))) << asset.key;
        EXPECT_EQ(served->content_type, asset_content_type(asset.key));
        // Stored packed: never larger than a Brotli frame around the file.
        EXPECT_LE(asset.size, served->body.size() + 16) << asset.key;
    }
}

TEST(EmbeddedAssets, TheScriptAndStylesheetTheIndexNamesAreInTheTable) {
    auto index = load_asset("/index.html");
    ASSERT_TRUE(index);
    for (const auto& asset : embedded_assets()) {
        if (!asset.key.starts_with("/assets/")) continue;
        EXPECT_NE(index->body.find(std::string(asset.key)), std::string::npos) << asset.key;
    }
}

TEST(EmbeddedAssets, AnyOtherPathIsNotFound) {
    for (const char* path : {"", "/", "index.html", "/index.htm", "/INDEX.HTML", "/index.html/",
                             "/assets/", "/assets", "/./index.html", "/../index.html",
                             "/favicon.ico", "/index.html?x=1"}) {
        EXPECT_FALSE(load_asset(path)) << path;
    }
}

TEST(BrotliUnpack, RefusesDamagedOrCutStreams) {
    const EmbeddedAsset& first = embedded_assets().front();
    EXPECT_FALSE(brotli_unpack(first.data, first.size / 2));
    std::string garbage(64, '\xff');
    EXPECT_FALSE(brotli_unpack(reinterpret_cast<const unsigned char*>(garbage.data()), garbage.size()));
    std::string trailing(reinterpret_cast<const char*>(first.data), first.size);
    trailing += "x";
    EXPECT_FALSE(brotli_unpack(reinterpret_cast<const unsigned char*>(trailing.data()), trailing.size()));
}

// The window and tray icon: rendered from the SVG when the program was
// built, a PNG of 128 by 128 pixels with an alpha channel.
TEST(EmbeddedAssets, TheIconIsA128PixelPngWithAlpha) {
    auto png = app_icon_png();
    ASSERT_GE(png.size(), 33u);
    const unsigned char signature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    EXPECT_TRUE(std::equal(std::begin(signature), std::end(signature), png.begin()));
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(png[at]) << 24 | std::uint32_t(png[at + 1]) << 16 |
               std::uint32_t(png[at + 2]) << 8 | png[at + 3];
    };
    EXPECT_EQ(std::string(png.begin() + 12, png.begin() + 16), "IHDR");
    EXPECT_EQ(be32(16), 128u);  // width
    EXPECT_EQ(be32(20), 128u);  // height
    EXPECT_EQ(png[25], 6);      // colour type: RGB with alpha
}

}  // namespace
}  // namespace vornask
