#pragma once
// Every fallible operation returns its value or a finished, user-facing
// message. GCC's library has std::expected; clang 14 (used for the fuzzers)
// cannot see it through libstdc++ 12, so a minimal stand-in covers that build.
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#if defined(__cpp_lib_expected) || (__has_include(<expected>) && !defined(__clang__))
#include <expected>
namespace vornask {
using std::expected;
using std::unexpected;
}  // namespace vornask
#else
namespace vornask {

template <class E>
class unexpected {
public:
    explicit unexpected(E e) : error_(std::move(e)) {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }
    E&& error() && { return std::move(error_); }

private:
    E error_;
};
template <class E>
unexpected(E) -> unexpected<E>;

template <class T, class E>
class expected {
public:
    expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
    template <class U = T>
        requires(!std::is_base_of_v<expected, std::remove_cvref_t<U>> &&
                 !std::is_same_v<std::remove_cvref_t<U>, std::in_place_t> &&
                 std::is_constructible_v<T, U &&>)
    expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
    expected(const expected&) = default;
    expected(expected&&) = default;
    expected& operator=(const expected&) = default;
    expected& operator=(expected&&) = default;
    template <class G>
    expected(unexpected<G> e) : v_(std::in_place_index<1>, std::move(e.error())) {}

    bool has_value() const { return v_.index() == 0; }
    explicit operator bool() const { return has_value(); }
    T& value() & { return std::get<0>(v_); }
    const T& value() const& { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T&& operator*() && { return std::move(*this).value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    E& error() & { return std::get<1>(v_); }
    const E& error() const& { return std::get<1>(v_); }
    template <class U>
    T value_or(U&& u) const& { return has_value() ? value() : T(std::forward<U>(u)); }

private:
    std::variant<T, E> v_;
};

template <class E>
class expected<void, E> {
public:
    expected() = default;
    template <class G>
    expected(unexpected<G> e) : error_(std::move(e.error())), failed_(true) {}
    bool has_value() const { return !failed_; }
    explicit operator bool() const { return !failed_; }
    void value() const {}
    void operator*() const {}
    E& error() & { return error_; }
    const E& error() const& { return error_; }

private:
    E error_{};
    bool failed_ = false;
};

}  // namespace vornask
#endif

// TRY(expr): the value of `expr` (a Result or another expected), or returns
// its error from the enclosing function at once. A GCC statement
// expression, which clang understands too.
#define TRY(expr)                                                              \
    ({                                                                         \
        auto vornask_try_result_ = (expr);                                     \
        if (!vornask_try_result_)                                              \
            return ::vornask::unexpected(std::move(vornask_try_result_).error()); \
        std::move(vornask_try_result_).value();                                \
    })

namespace vornask {

// A value or a finished message. Dropping one unread is a warning: a failure
// is either handled, logged, or ignored with a `(void)` and the reason why.
template <class T>
class [[nodiscard]] Result : public expected<T, std::string> {
    using Base = expected<T, std::string>;

public:
    using Base::Base;
    Result() = default;
    Result(const Base& other) : Base(other) {}
    Result(Base&& other) : Base(std::move(other)) {}
};

// Shorthand for the failing side: `return fail("保存设置失败：" + why);`
inline unexpected<std::string> fail(std::string message) {
    return unexpected<std::string>(std::move(message));
}

}  // namespace vornask
