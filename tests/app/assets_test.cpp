#include "app/assets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>

namespace vornask {
namespace {

std::string read_built(const std::string& key) {
    std::ifstream in(std::string(VORNASK_PAGE_DIST) + key, std::ios::binary);
    EXPECT_TRUE(in) << key;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The built pages' files: index.html, floating.html, app-icon.svg and
// whatever the build put under assets/, by their request paths.
std::set<std::string> built_keys() {
    std::set<std::string> keys{"/index.html", "/floating.html", "/app-icon.svg"};
    for (const auto& entry : std::filesystem::directory_iterator(std::string(VORNASK_PAGE_DIST) + "/assets"))
        if (entry.is_regular_file()) keys.insert("/assets/" + entry.path().filename().string());
    return keys;
}

TEST(EmbeddedAssets, HoldEveryBuiltFileWithItsContentType) {
    std::set<std::string> keys;
    int styles = 0;
    for (const auto& asset : embedded_assets()) {
        keys.insert(std::string(asset.key));
        if (asset.key.ends_with(".css")) ++styles;
    }
    EXPECT_EQ(keys, built_keys());
    // A first page that fetches a script later finds it only if it was packed too.
    EXPECT_GE(std::ranges::count_if(keys, [](const std::string& k) { return k.ends_with(".js"); }), 2);
    EXPECT_EQ(styles, 2);  // one per page
    const std::map<std::string, std::string> types = {
        {".html", "text/html"}, {".svg", "image/svg+xml"}, {".js", "text/javascript"}, {".css", "text/css"}};
    for (const auto& key : keys) {
        auto type = types.find(std::filesystem::path(key).extension().string());
        ASSERT_NE(type, types.end()) << key;
        EXPECT_EQ(asset_content_type(key), type->second) << key;
    }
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

// A page reaches its files by name: each HTML page names its first script
// and the stylesheet, and a script names the scripts it imports or fetches
// later. Every file so named must be in the table, and every packed file be
// named.
TEST(EmbeddedAssets, EveryFileThePageNamesIsPackedAndEveryPackedFileIsNamed) {
    std::set<std::string> named;
    const std::regex in_page(R"re((?:src|href)="(/assets/[A-Za-z0-9_.-]+))re");
    for (const char* page : {"/index.html", "/floating.html"}) {
        auto html = load_asset(page);
        ASSERT_TRUE(html) << page;
        std::set<std::string> own;
        for (std::sregex_iterator m(html->body.begin(), html->body.end(), in_page), end; m != end; ++m)
            own.insert((*m)[1]);
        EXPECT_TRUE(std::ranges::any_of(own, [](const std::string& k) { return k.ends_with(".js"); })) << page;
        EXPECT_TRUE(std::ranges::any_of(own, [](const std::string& k) { return k.ends_with(".css"); })) << page;
        named.merge(own);
    }
    const std::regex in_script(R"re((?:\./|assets/)([A-Za-z0-9_-]+\.js)\b)re");
    std::set<std::string> packed;
    for (const auto& asset : embedded_assets()) {
        packed.insert(std::string(asset.key));
        if (!asset.key.ends_with(".js")) continue;
        auto script = load_asset(asset.key);
        ASSERT_TRUE(script) << asset.key;
        for (std::sregex_iterator m(script->body.begin(), script->body.end(), in_script), end; m != end; ++m)
            if ("/assets/" + (*m)[1].str() != asset.key) named.insert("/assets/" + (*m)[1].str());
    }
    for (const auto& key : named) EXPECT_TRUE(packed.contains(key)) << key << " is named but not packed";
    for (const auto& key : packed) {
        if (key.starts_with("/assets/")) {
            EXPECT_TRUE(named.contains(key)) << key << " is packed but never named";
        }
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
