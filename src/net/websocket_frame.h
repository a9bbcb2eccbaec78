#pragma once
// WebSocket framing (RFC 6455) for the client side of a connection: frames we
// send are masked, frames the server sends are read incrementally and
// assembled into whole messages. No extension is ever negotiated, so every
// reserved bit must be zero.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace vornask {

enum class WsOpcode : std::uint8_t {
    continuation = 0x0,
    text = 0x1,
    binary = 0x2,
    close = 0x8,
    ping = 0x9,
    pong = 0xA,
};

struct WsMessage {
    enum class Kind { text, binary, close, ping, pong };
    Kind kind = Kind::text;
    // The message data; for a close frame its reason text.
    std::string payload;
    // Close frames only: the status code, absent when the frame had no payload.
    std::optional<std::uint16_t> close_code;

    bool operator==(const WsMessage&) const = default;
};

// One complete client frame (FIN set) with the given masking key.
std::string encode_client_frame(WsOpcode opcode, std::string_view payload,
                                const std::array<std::uint8_t, 4>& mask);

// A fresh masking key from the system's cryptographic random source.
std::array<std::uint8_t, 4> new_frame_mask();

// The payload of a close frame: the code in network order, then the reason.
std::string close_frame_payload(std::uint16_t code, std::string_view reason);

// Reads the frames a server sends. Bytes go in as they arrive; whole messages
// come out. A violation of the protocol is reported once and then sticks:
// after it the stream cannot be trusted any more.
class WsFrameReader {
public:
    // Messages (all fragments together) longer than this are refused.
    static constexpr std::size_t kDefaultMaxMessage = std::size_t{16} << 20;

    explicit WsFrameReader(std::size_t max_message = kDefaultMaxMessage);

    void feed(std::string_view bytes);

    // The next whole message, nullopt while more bytes are needed, or the
    // description of the protocol violation.
    Result<std::optional<WsMessage>> next();

    // True when fed bytes are still waiting to be turned into messages.
    bool has_pending_bytes() const { return pos_ < buffer_.size(); }

private:
    Result<std::optional<WsMessage>> step();
    Result<std::optional<WsMessage>> finish_message(WsOpcode opcode, std::string data);

    std::size_t max_message_;
    std::string buffer_;
    std::size_t pos_ = 0;
    // A fragmented text or binary message in progress.
    std::optional<WsOpcode> fragment_opcode_;
    std::string fragments_;
    std::optional<std::string> error_;
};

}  // namespace vornask
