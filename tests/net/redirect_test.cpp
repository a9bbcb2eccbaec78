#include <gtest/gtest.h>

#include "net/curl/redirect.h"

namespace vornask {
namespace {

TEST(RedirectRule, FollowsOnlyWithinTheSameHostAndNeverDownToPlainHttp) {
    struct Case {
        const char* from;
        const char* to;
        bool follows;
    } cases[] = {
        {"http://api.example/v1/a", "http://api.example/v1/b", true},
        {"https://api.example/v1/a", "https://api.example/v2/a?x=1", true},
        {"http://API.Example/a", "http://api.example:8080/b", true},
        {"http://api.example/a", "https://api.example/a", true},
        {"http://127.0.0.1:5000/a", "https://127.0.0.1:5443/a", true},
        {"https://api.example/a", "http://api.example/a", false},
        {"https://api.example/a", "https://other.example/a", false},
        {"http://api.example/a", "http://api.example.attacker.test/a", false},
        {"http://api.example/a", "http://api.example@attacker.test/a", false},
        {"http://127.0.0.1:5000/a", "http://localhost:5000/a", false},
        {"http://[::1]:5000/a", "http://[::1]:6000/a", true},
        {"https://api.example/a", "ftp://api.example/a", false},
        {"http://api.example/a", "file:///etc/passwd", false},
        {"http://api.example/a", "not a url", false},
        {"not a url", "http://api.example/a", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(may_follow_redirect(c.from, c.to), c.follows) << c.from << " -> " << c.to;
}

TEST(RedirectRule, StatusDecidesMethodAndBody) {
    struct Case {
        std::uint16_t status;
        const char* method;
        std::optional<RedirectedMethod> expected;
    } cases[] = {
        {307, "POST", RedirectedMethod{"POST", true}},
        {308, "POST", RedirectedMethod{"POST", true}},
        {308, "PUT", RedirectedMethod{"PUT", true}},
        {307, "GET", RedirectedMethod{"GET", true}},
        {303, "POST", RedirectedMethod{"GET", false}},
        {303, "DELETE", RedirectedMethod{"GET", false}},
        {303, "GET", RedirectedMethod{"GET", true}},
        {301, "POST", RedirectedMethod{"GET", false}},
        {302, "POST", RedirectedMethod{"GET", false}},
        {301, "PUT", RedirectedMethod{"PUT", true}},
        {302, "GET", RedirectedMethod{"GET", true}},
        {300, "GET", std::nullopt},
        {304, "GET", std::nullopt},
        {305, "POST", std::nullopt},
        {200, "POST", std::nullopt},
    };
    for (const auto& c : cases) {
        auto got = method_after_redirect(c.status, c.method);
        ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.status << " " << c.method;
        if (!got) continue;
        EXPECT_EQ(got->method, c.expected->method) << c.status << " " << c.method;
        EXPECT_EQ(got->keeps_body, c.expected->keeps_body) << c.status << " " << c.method;
    }
}

}  // namespace
}  // namespace vornask
