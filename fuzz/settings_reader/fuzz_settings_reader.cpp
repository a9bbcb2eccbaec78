// Feeds arbitrary bytes to the settings file reader (as they are, and as the
// loader passes them on after replacing bytes that are not UTF-8), to the
// account file reader and to the page value reader. Whatever the file reader
// accepts must survive being written and read again unchanged, in both the
// pretty and the compact form; what it refuses gets a short message.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/text.h"
#include "settings/settings_json.h"

namespace {

void check_round_trip(const vornask::Settings& read) {
    // A non-finite temperature is never written to a file.
    if (!std::isfinite(read.llm.temperature)) return;
    vornask::Settings expected = read;
    expected.stt.base_url.reset();
    expected.stt.api_key.reset();
    expected.stt.model.reset();

    auto again = vornask::settings_from_json(vornask::settings_pretty_json(read));
    if (!again || !(*again == expected)) std::abort();

    std::string compact;
    vornask::serialize_settings(read, compact);
    auto from_compact = vornask::settings_from_json(compact);
    if (!from_compact || !(*from_compact == expected)) std::abort();
}

// A fault quotes no more than the start of a text from the file (it may be
// a key in the wrong place): fixed words, numbers and a position.
constexpr std::size_t kLongestFault = 700;

void read_text(std::string_view text) {
    auto settings = vornask::settings_from_json(text);
    if (settings) check_round_trip(*settings);
    else if (settings.error().empty() || settings.error().size() > kLongestFault) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    read_text(bytes);
    if (!vornask::is_valid_utf8(bytes)) read_text(vornask::decode_utf8_lossy(bytes));

    (void)vornask::session_from_json(bytes);

    auto value = nlohmann::json::parse(bytes, nullptr, false);
    if (!value.is_discarded()) (void)vornask::read_settings_value(value);
    return 0;
}
