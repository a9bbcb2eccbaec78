#include "core/json_read.h"

#include <string>

#include "core/text.h"

namespace vornask {

namespace {

// nlohmann's DOM builder with a depth count and the fault kept as text. The
// parser calls these members by name on the type it is given, so hiding the
// base's members is enough.
template <class Json>
class LimitedDomBuilder : public nlohmann::detail::json_sax_dom_parser<Json> {
    using Base = nlohmann::detail::json_sax_dom_parser<Json>;

public:
    LimitedDomBuilder(Json& out, std::size_t max_depth) : Base(out, false), max_depth_(max_depth) {}

    bool start_object(std::size_t len) { return enter() && Base::start_object(len); }
    bool start_array(std::size_t len) { return enter() && Base::start_array(len); }
    bool end_object() {
        --depth_;
        return Base::end_object();
    }
    bool end_array() {
        --depth_;
        return Base::end_array();
    }

    template <class Exception>
    bool parse_error(std::size_t, const std::string& last_read, const Exception& error) {
        fault_ = error.what();
        // Drop the library's "[json.exception.parse_error.101] " tag.
        if (fault_.starts_with("[")) {
            std::size_t close = fault_.find("] ");
            if (close != std::string::npos) fault_.erase(0, close + 2);
        }
        // The text read last may be most of a key in an unfinished string.
        const std::string quoted = "last read: '" + last_read + "'";
        if (std::size_t at = fault_.find(quoted); at != std::string::npos)
            fault_.replace(at, quoted.size(), "last read: '" + value_preview(last_read) + "'");
        return false;
    }

    const std::string& fault() const { return fault_; }

private:
    bool enter() {
        if (depth_ == max_depth_) {
            fault_ = "nested deeper than " + std::to_string(max_depth_) + " levels";
            return false;
        }
        ++depth_;
        return true;
    }

    std::size_t max_depth_;
    std::size_t depth_ = 0;
    std::string fault_;
};

template <class Json>
Result<Json> read(std::string_view text, std::size_t max_depth) {
    Json out;
    LimitedDomBuilder<Json> builder(out, max_depth);
    if (!Json::sax_parse(text, &builder)) {
        if (builder.fault().empty()) return fail("parse error");
        return fail(builder.fault());
    }
    return out;
}

}  // namespace

Result<nlohmann::json> read_json(std::string_view text, std::size_t max_depth) {
    return read<nlohmann::json>(text, max_depth);
}

Result<nlohmann::ordered_json> read_ordered_json(std::string_view text, std::size_t max_depth) {
    return read<nlohmann::ordered_json>(text, max_depth);
}

}  // namespace vornask
