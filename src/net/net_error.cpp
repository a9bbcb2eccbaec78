/*
 * Builds chains of failure causes and turns a chain into Chinese text for the user.
 * describe_send_error and text() both search the whole chain for a timeout first; after that, the
 * earliest cause with a wording of its own decides. The two word things differently, one for
 * failed connections and the other for replies that broke off.
 */
#include "net/net_error.h"

#include <cerrno>

namespace vornask {

NetFailure NetFailure::of(NetCauseKind kind, int os_error, std::string description) {
    NetFailure failure;
    failure.then(kind, os_error, std::move(description));
    return failure;
}

// Appends at the end, so causes must be added outermost first; returning *this lets calls be
// chained.
NetFailure& NetFailure::then(NetCauseKind kind, int os_error, std::string description) {
    causes.push_back(NetCause{kind, os_error, std::move(description)});
    return *this;
}

namespace {

bool is_timeout(const NetCause& cause) {
    return cause.kind == NetCauseKind::timeout ||
           (cause.kind == NetCauseKind::io && cause.os_error == ETIMEDOUT);
}

}  // namespace

// An io cause with any other errno does not end the search: EPIPE followed by a dns cause gives
// the DNS text. Nothing comes back when no cause matches.
std::optional<std::string> classify_connect_error(const NetFailure& failure) {
    for (const NetCause& cause : failure.causes) {
        switch (cause.kind) {
        case NetCauseKind::io:
            if (cause.os_error == ECONNREFUSED) return "连接被拒绝，服务可能没启动或端口不对";
            if (cause.os_error == ECONNRESET || cause.os_error == ECONNABORTED)
                return "连接被断开，稍后再试";
            if (cause.os_error == ETIMEDOUT) return "连接超时，检查一下网络";
            break;
        case NetCauseKind::dns:
            return "找不到这个地址（域名解析失败），检查地址或网络";
        case NetCauseKind::tls:
            return "安全连接失败（证书或 TLS 有问题）";
        default:
            break;
        }
    }
    return std::nullopt;
}

std::string describe_send_error(std::string_view name, const NetFailure& failure) {
    std::string reason;
    bool timed_out = false;
    // A timeout wins wherever it stands: a tls cause followed by a timeout is reported as a
    // timeout.
    for (const NetCause& cause : failure.causes) timed_out = timed_out || is_timeout(cause);
    if (timed_out) {
        reason = "等待响应超时，稍后再试";
    } else if (auto classified = classify_connect_error(failure)) {
        reason = std::move(*classified);
    } else {
        reason = "网络不通，检查一下网络或代理设置";
    }
    std::string out = "连接";
    if (!name.empty()) {
        unsigned char first = static_cast<unsigned char>(name.front());
        bool alnum = (first >= '0' && first <= '9') || (first >= 'A' && first <= 'Z') ||
                     (first >= 'a' && first <= 'z');
        // A space goes only before an ASCII letter or digit. A Chinese name starts with a byte
        // above 0x7F and follows directly.
        if (alnum) out += ' ';
    }
    out += name;
    out += "失败：";
    out += reason;
    return out;
}

std::string NetFailure::text() const {
    for (const NetCause& cause : causes)
        if (is_timeout(cause)) return "等待响应超时";
    for (const NetCause& cause : causes) {
        switch (cause.kind) {
        case NetCauseKind::closed:
            return "连接在响应结束前断开了";
        case NetCauseKind::too_large:
            return "响应内容太大";
        case NetCauseKind::tls:
            return "安全连接出错";
        case NetCauseKind::io:
            if (cause.os_error == ECONNRESET || cause.os_error == ECONNABORTED)
                return "连接被断开";
            break;
        default:
            break;
        }
    }
    return "网络传输出错";
}

}  // namespace vornask
