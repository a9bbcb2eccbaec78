/*
 * Builds masked client frames and turns the server's byte stream back into whole messages.
 * Received bytes go into one buffer through feed(), and next() runs step() over it until a message
 * is complete, bytes run short or a rule is broken. step() checks and consumes one frame at a time
 * and joins fragments, while finish_message() makes the checks that need the full payload. The
 * first fault is kept, and from then on next() returns it again and feed() ignores its input.
 */
#include "net/websocket_frame.h"

#include <openssl/rand.h>

#include <stdexcept>
#include <utility>

#include "core/text.h"
#include "net/openssl_init.h"

namespace vornask {
namespace {

bool is_control(std::uint8_t opcode) { return (opcode & 0x8) != 0; }

bool is_known(std::uint8_t opcode) {
    switch (opcode) {
        case 0x0: case 0x1: case 0x2: case 0x8: case 0x9: case 0xA: return true;
        default: return false;
    }
}

std::string hex_byte(std::uint8_t value) {
    static const char digits[] = "0123456789ABCDEF";
    return {'0', 'x', digits[value >> 4], digits[value & 0xF]};
}

}  // namespace

std::string encode_client_frame(WsOpcode opcode, std::string_view payload,
                                const std::array<std::uint8_t, 4>& mask) {
    std::string frame;
    // Room for the longest header: two fixed bytes, eight of extended length and four of masking
    // key.
    frame.reserve(payload.size() + 14);
    frame.push_back(static_cast<char>(0x80 | static_cast<std::uint8_t>(opcode)));
    std::uint64_t size = payload.size();
    // The 0x80 in the second byte marks the payload as masked. Sizes up to 125 fit in that byte;
    // 126 and 127 announce a two-byte or eight-byte length, high byte first. A payload of 300
    // bytes gives 0xFE 0x01 0x2C.
    if (size < 126) {
        frame.push_back(static_cast<char>(0x80 | size));
    } else if (size <= 0xFFFF) {
        frame.push_back(static_cast<char>(0x80 | 126));
        frame.push_back(static_cast<char>(size >> 8));
        frame.push_back(static_cast<char>(size & 0xFF));
    } else {
        frame.push_back(static_cast<char>(0x80 | 127));
        for (int shift = 56; shift >= 0; shift -= 8)
            frame.push_back(static_cast<char>((size >> shift) & 0xFF));
    }
    for (auto b : mask) frame.push_back(static_cast<char>(b));
    for (std::size_t i = 0; i < payload.size(); ++i)
        frame.push_back(static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ mask[i % 4]));
    return frame;
}

std::array<std::uint8_t, 4> new_frame_mask() {
    init_openssl();
    std::array<std::uint8_t, 4> mask{};
    // RAND_bytes only fails when the system cannot seed its generator, which
    // leaves nothing safe to fall back on.
    if (RAND_bytes(mask.data(), static_cast<int>(mask.size())) != 1)
        throw std::runtime_error("no random source for WebSocket masking keys");
    return mask;
}

// Code 1000 becomes the bytes 0x03 0xE8. The reason may take at most 123 bytes if the result is to
// fit the 125 a control frame can carry.
std::string close_frame_payload(std::uint16_t code, std::string_view reason) {
    std::string payload;
    payload.push_back(static_cast<char>(code >> 8));
    payload.push_back(static_cast<char>(code & 0xFF));
    payload.append(reason);
    return payload;
}

WsFrameReader::WsFrameReader(std::size_t max_message) : max_message_(max_message) {}

void WsFrameReader::feed(std::string_view bytes) {
    if (error_) return;
    // Drop what has been consumed before it grows the buffer without bound.
    if (pos_ > 0 && pos_ >= buffer_.size() / 2) {
        // Erasing only when about half the buffer is used up keeps the bytes moved in proportion
        // to those dropped.
        buffer_.erase(0, pos_);
        pos_ = 0;
    }
    buffer_.append(bytes);
}

Result<std::optional<WsMessage>> WsFrameReader::next() {
    if (error_) return fail(*error_);
    // Frames that complete no message (a non-final fragment) are consumed here
    // until a message, a shortage of bytes or a fault turns up.
    while (true) {
        // step() returns nullopt both for a consumed fragment and for a shortage of bytes. Only
        // the first moves pos_, by at least the two header bytes, so comparing it tells whether to
        // go on.
        std::size_t before = pos_;
        auto result = step();
        if (!result) {
            error_ = result.error();
            return result;
        }
        if (result->has_value() || pos_ == before) return result;
    }
}

Result<std::optional<WsMessage>> WsFrameReader::step() {
    std::string_view in(buffer_);
    in.remove_prefix(pos_);
    // An incomplete frame leaves pos_ alone and is parsed again from its first byte once more has
    // been fed.
    if (in.size() < 2) return std::optional<WsMessage>{};
    auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(in[i]); };

    const bool fin = (byte(0) & 0x80) != 0;
    const std::uint8_t opcode = byte(0) & 0x0F;
    if ((byte(0) & 0x70) != 0) return fail("帧的保留位不为零");
    if (!is_known(opcode)) return fail("未知的帧类型 " + hex_byte(opcode));
    if ((byte(1) & 0x80) != 0) return fail("服务端发来的帧不应带掩码");

    std::size_t header = 2;
    std::uint64_t length = byte(1) & 0x7F;
    if (length == 126) {
        if (in.size() < 4) return std::optional<WsMessage>{};
        length = (std::uint64_t{byte(2)} << 8) | byte(3);
        header = 4;
    } else if (length == 127) {
        if (in.size() < 10) return std::optional<WsMessage>{};
        length = 0;
        for (std::size_t i = 2; i < 10; ++i) length = (length << 8) | byte(i);
        if (length >> 63) return fail("帧长度无效");
        header = 10;
    }

    // Control frames may arrive between the fragments of a message, so they leave the fragment
    // state untouched.
    if (is_control(opcode)) {
        if (!fin) return fail("控制帧不能分片");
        if (length > 125) return fail("控制帧太长（" + std::to_string(length) + " 字节）");
    } else if (opcode == 0x0) {
        if (!fragment_opcode_) return fail("收到了没有开头的续帧");
    } else if (fragment_opcode_) {
        return fail("上一条分片消息还没结束就开始了新消息");
    }
    if (!is_control(opcode)) {
        // The limit is tested on the announced length, before the payload is waited for. With a
        // limit of 16 MiB, a fragment of 10 MiB followed by the header of one of 7 MiB already
        // fails.
        std::uint64_t so_far = opcode == 0x0 ? fragments_.size() : 0;
        if (length > max_message_ || so_far + length > max_message_)
            return fail("消息太大（超过 " + std::to_string(max_message_) + " 字节）");
    }

    // The header checks above ensure that `in` holds at least `header` bytes, so the subtraction
    // cannot wrap.
    if (in.size() - header < length) return std::optional<WsMessage>{};
    std::string data(in.substr(header, static_cast<std::size_t>(length)));
    pos_ += header + static_cast<std::size_t>(length);

    if (is_control(opcode)) return finish_message(static_cast<WsOpcode>(opcode), std::move(data));

    if (opcode != 0x0) {
        if (fin) return finish_message(static_cast<WsOpcode>(opcode), std::move(data));
        fragment_opcode_ = static_cast<WsOpcode>(opcode);
        fragments_ = std::move(data);
        return std::optional<WsMessage>{};
    }
    fragments_ += data;
    if (!fin) return std::optional<WsMessage>{};
    WsOpcode whole = *fragment_opcode_;
    // Clearing the opcode and emptying fragments_ lets the next data frame start a new message.
    fragment_opcode_.reset();
    return finish_message(whole, std::exchange(fragments_, std::string()));
}

Result<std::optional<WsMessage>> WsFrameReader::finish_message(WsOpcode opcode, std::string data) {
    WsMessage message;
    switch (opcode) {
        case WsOpcode::text:
            // Tested on the joined message, because a character's bytes may be split between two
            // fragments.
            if (!is_valid_utf8(data)) return fail("文本消息不是合法的 UTF-8");
            message.kind = WsMessage::Kind::text;
            break;
        case WsOpcode::binary: message.kind = WsMessage::Kind::binary; break;
        case WsOpcode::ping: message.kind = WsMessage::Kind::ping; break;
        case WsOpcode::pong: message.kind = WsMessage::Kind::pong; break;
        case WsOpcode::close: {
            message.kind = WsMessage::Kind::close;
            // A close payload is either empty or starts with a two-byte code, so a single byte is
            // a fault.
            if (data.size() == 1) return fail("关闭帧的内容不完整");
            if (data.size() >= 2) {
                message.close_code = static_cast<std::uint16_t>(
                    (static_cast<std::uint8_t>(data[0]) << 8) | static_cast<std::uint8_t>(data[1]));
                data.erase(0, 2);
                if (!is_valid_utf8(data)) return fail("关闭原因不是合法的 UTF-8");
            }
            break;
        }
        case WsOpcode::continuation: break;  // never reaches here: fragments are joined first
    }
    message.payload = std::move(data);
    return std::optional<WsMessage>(std::move(message));
}

}  // namespace vornask
