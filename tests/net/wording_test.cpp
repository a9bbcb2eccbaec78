#include <gtest/gtest.h>

#include <cerrno>

#include "net/net_error.h"
#include "net/wording.h"

namespace vornask {
namespace {

using K = NetCauseKind;

struct SendErrorCase {
    const char* label;
    std::string name;
    NetFailure failure;
    const char* expected;
};

TEST(DescribeSendError, WordsEachKindOfFailure) {
    const SendErrorCase cases[] = {
        {"client time-out", "Vornask 服务器", NetFailure::of(K::timeout),
         "连接 Vornask 服务器失败：等待响应超时，稍后再试"},
        {"OS time-out deep in the chain wins over the connect wording", "硅基流动渠道",
         NetFailure::of(K::other).then(K::io, ETIMEDOUT),
         "连接硅基流动渠道失败：等待响应超时，稍后再试"},
        {"time-out after a refusal still counts as time-out", "Groq 渠道",
         NetFailure::of(K::io, ECONNREFUSED).then(K::timeout),
         "连接 Groq 渠道失败：等待响应超时，稍后再试"},
        {"refused", "Vornask 服务器", NetFailure::of(K::other).then(K::io, ECONNREFUSED),
         "连接 Vornask 服务器失败：连接被拒绝，服务可能没启动或端口不对"},
        {"reset", "内置渠道", NetFailure::of(K::io, ECONNRESET),
         "连接内置渠道失败：连接被断开，稍后再试"},
        {"aborted", "内置渠道", NetFailure::of(K::io, ECONNABORTED),
         "连接内置渠道失败：连接被断开，稍后再试"},
        {"dns", "OpenAI 渠道", NetFailure::of(K::dns),
         "连接 OpenAI 渠道失败：找不到这个地址（域名解析失败），检查地址或网络"},
        {"tls", "大模型渠道（example.com）", NetFailure::of(K::tls).then(K::io, ECONNRESET),
         "连接大模型渠道（example.com）失败：安全连接失败（证书或 TLS 有问题）"},
        {"first match in the chain wins", "x", NetFailure::of(K::io, ECONNRESET).then(K::tls),
         "连接 x失败：连接被断开，稍后再试"},
        {"unrecognised io errno", "9 号", NetFailure::of(K::io, EPIPE),
         "连接 9 号失败：网络不通，检查一下网络或代理设置"},
        {"closed before any reply", "Vornask 服务器", NetFailure::of(K::closed),
         "连接 Vornask 服务器失败：网络不通，检查一下网络或代理设置"},
        {"empty name, empty chain", "", NetFailure{}, "连接失败：网络不通，检查一下网络或代理设置"},
        {"name starting with punctuation", "(x)", NetFailure{},
         "连接(x)失败：网络不通，检查一下网络或代理设置"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describe_send_error(c.name, c.failure), c.expected) << c.label;
}

TEST(ClassifyConnectError, GivesTheConnectTimeoutWordingOnlyWhenAskedDirectly) {
    EXPECT_EQ(classify_connect_error(NetFailure::of(K::io, ETIMEDOUT)), "连接超时，检查一下网络");
    EXPECT_EQ(classify_connect_error(NetFailure::of(K::timeout)), std::nullopt);
    EXPECT_EQ(classify_connect_error(NetFailure::of(K::io, EHOSTUNREACH)), std::nullopt);
}

TEST(ErrorMessageFromBody, FindsOnlyStrings) {
    struct Case {
        const char* body;
        const char* pointer;
        std::optional<std::string> expected;
    } cases[] = {
        {R"({"error":{"message":"密码不对"}})", "/error/message", "密码不对"},
        {R"({"error":{"message":""}})", "/error/message", ""},
        {R"({"error":{"message":5}})", "/error/message", std::nullopt},
        {R"({"error":"flat"})", "/error/message", std::nullopt},
        {R"({"error":{"code":"service_unavailable"}})", "/error/code", "service_unavailable"},
        {R"([{"message":"x"}])", "/error/message", std::nullopt},
        {R"([{"message":"x"}])", "/0/message", "x"},
        {"null", "/error/message", std::nullopt},
        {"<html>502</html>", "/error/message", std::nullopt},
        {R"({"error":{"message":"cut)", "/error/message", std::nullopt},
        {"", "/error/message", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(error_message_from_body(c.body, c.pointer), c.expected) << c.body;
}

TEST(HttpStatusText, NumberAndReasonPhrase) {
    EXPECT_EQ(http_status_text(404), "404 Not Found");
    EXPECT_EQ(http_status_text(413), "413 Content Too Large");
    EXPECT_EQ(http_status_text(503), "503 Service Unavailable");
    EXPECT_EQ(http_status_text(599), "599 <unknown status code>");
    EXPECT_EQ(http_status_text(0), "0 <unknown status code>");
}

}  // namespace
}  // namespace vornask
