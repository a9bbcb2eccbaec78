#pragma once
// One table per enum of the names its values are written as; the name of a
// value and the value of a name both come from it, so the two directions
// cannot disagree. The table sits beside its enum and is found by
// argument-dependent lookup, and held to its enum where it is declared:
//
//   enum class Fruit : std::uint8_t { apple, pear };
//   inline constexpr EnumName<Fruit> kFruitNames[] = {{Fruit::apple, "apple"},
//                                                     {Fruit::pear, "pear"}};
//   constexpr std::span<const EnumName<Fruit>> enum_names(Fruit) { return kFruitNames; }
//   static_assert(enum_names_complete<Fruit>([](Fruit fruit) {
//       switch (fruit) {
//           case Fruit::apple:
//           case Fruit::pear: return true;
//       }
//       return false;
//   }));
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

// Whether no value and no name occurs twice in E's table.
template <NamedEnum E>
constexpr bool enum_names_distinct() {
    std::span<const EnumName<E>> table = enum_names(E{});
    for (std::size_t i = 0; i < table.size(); ++i)
        for (std::size_t j = i + 1; j < table.size(); ++j)
            if (table[i].value == table[j].value || table[i].name == table[j].name) return false;
    return true;
}

// Whether E's table lists, in the enum's order, exactly the values `named`
// holds true of, each once under a name of its own. `named` is a switch over
// E beside the table, with no default and a case for every value: switch
// warnings are errors, so a value added to the enum alone stops the build at
// that switch, and once the switch names it the table must list it too. A
// value the switch leaves unnamed (false) must stay out of the table. Values
// are looked for from 0 to 255, where every enum here keeps them.
template <NamedEnum E>
    requires std::is_scoped_enum_v<E>
constexpr bool enum_names_complete(bool (*named)(E)) {
    std::span<const EnumName<E>> table = enum_names(E{});
    std::size_t row = 0;
    for (int i = 0; i < 256; ++i) {
        const E value = static_cast<E>(i);
        if (!named(value)) continue;
        if (row == table.size() || table[row].value != value || table[row].name.empty()) return false;
        ++row;
    }
    return row == table.size() && enum_names_distinct<E>();
}

}  // namespace vornask
