#pragma once
// One table per enum of the names its values are written as; the name of a
// value and the value of a name both come from it, so the two directions
// cannot disagree. The table sits beside its enum and is found by
// argument-dependent lookup:
//
//   enum class Fruit : std::uint8_t { apple, pear };
//   inline constexpr EnumName<Fruit> kFruitNames[] = {{Fruit::apple, "apple"},
//                                                     {Fruit::pear, "pear"}};
//   constexpr std::span<const EnumName<Fruit>> enum_names(Fruit) { return kFruitNames; }
#include <concepts>
#include <cstddef>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>

namespace vornask {

template <class E>
struct EnumName {
    E value;
    std::string_view name;
};

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires(E value) {
    { enum_names(value) } -> std::same_as<std::span<const EnumName<E>>>;
};

// The value's name; empty for a value its table leaves out.
template <NamedEnum E>
constexpr std::string_view enum_name(E value) {
    for (const EnumName<E>& row : enum_names(value))
        if (row.value == value) return row.name;
    return {};
}

// The value of exactly that name: no trimming, no folding of case.
template <NamedEnum E>
constexpr std::optional<E> enum_from_name(std::string_view name) {
    for (const EnumName<E>& row : enum_names(E{}))
        if (row.name == name) return row.value;
    return std::nullopt;
}

// Whether no value and no name occurs twice in E's table; each table is held
// to it where it is declared.
template <NamedEnum E>
constexpr bool enum_names_distinct() {
    std::span<const EnumName<E>> table = enum_names(E{});
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].value == table[j].value || table[i].name == table[j].name) return false;
    return true;
}

// Whether E's table lists E's values in the enum's order from the first, each
// once under a name of its own. A value after the last one listed is for the
// enum's owner to rule out, with a switch the compiler holds to the enum.
template <NamedEnum E>
constexpr bool enum_names_in_order() {
    std::span<const EnumName<E>> table = enum_names(E{});
    for (std::size_t i = 0; i < table.size(); ++i)
        if (table[i].value != static_cast<E>(i) || table[i].name.empty()) return false;
    return enum_names_distinct<E>();
}

}  // namespace vornask
