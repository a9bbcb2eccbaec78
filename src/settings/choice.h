#pragma once
// A setting that picks one value of a closed list, stored as its name. The
// settings edge reads the text once; the rest of the program sees the enum.
//
// A text that names no value (empty, a hand edit, a later version's word) is
// kept as it was read, so the file and the pages get it back byte for byte,
// and the program acts on it as on `Otherwise`: the same text must do the
// same thing after a save as before it.
#include <string>
#include <string_view>

#include "core/enum_names.h"

namespace vornask {

template <NamedEnum E, E Otherwise>
class Choice {
public:
    using Enum = E;

    // The empty text, which names nothing.
    Choice() = default;
    Choice(E value) : value_(value), named_(true) {}

    static Choice read(std::string_view text) {
        if (auto value = enum_from_name<E>(text)) return Choice(*value);
        Choice unnamed;
        unnamed.text_ = text;
        return unnamed;
    }

    E value() const { return value_; }
    // The name of the value, or the text as read when it named none.
    std::string_view text() const { return named_ ? enum_name(value_) : std::string_view(text_); }

    bool operator==(const Choice&) const = default;
    // Ask value() instead. An unnamed text acts as `Otherwise` but is not the
    // choice named so, and a comparison with the enum could not say which of
    // the two it meant.
    bool operator==(E) const = delete;

private:
    E value_ = Otherwise;
    bool named_ = false;
    std::string text_;  // empty unless the text named no value
};

template <class T>
inline constexpr bool is_choice = false;
template <class E, E Otherwise>
inline constexpr bool is_choice<Choice<E, Otherwise>> = true;

}  // namespace vornask
