#include "core/json_text.h"

namespace vornask {

std::string compact_json(const nlohmann::json& value) {
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string compact_json(const nlohmann::ordered_json& value) {
    return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string sorted_compact_json(const nlohmann::ordered_json& value) {
    // The sorted object type orders the keys as they are copied in.
    return compact_json(nlohmann::json(value));
}

}  // namespace vornask
