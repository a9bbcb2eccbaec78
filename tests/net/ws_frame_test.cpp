// The frame reader against hand-built server frames: every case is also fed
// one byte at a time, which must give the same messages and the same fault.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/websocket_frame.h"

namespace vornask {
namespace {

using Kind = WsMessage::Kind;

// A server frame, written out byte by byte: first byte, then the length in
// its shortest form (or the form asked for), then an optional mask, then the payload.
std::string frame(unsigned char first, const std::string& payload, int length_form = 0,
                  const unsigned char* mask = nullptr) {
    std::string out(1, static_cast<char>(first));
    unsigned char mask_bit = mask ? 0x80 : 0;
    std::size_t n = payload.size();
    if (length_form == 0) length_form = n < 126 ? 7 : n <= 0xFFFF ? 16 : 64;
    if (length_form == 7) {
        out += static_cast<char>(mask_bit | n);
    } else if (length_form == 16) {
        out += static_cast<char>(mask_bit | 126);
        out += static_cast<char>(n >> 8);
        out += static_cast<char>(n & 0xFF);
    } else {
        out += static_cast<char>(mask_bit | 127);
        for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xFF);
    }
    std::string body = payload;
    if (mask) {
        out.append(reinterpret_cast<const char*>(mask), 4);
        for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(body[i] ^ mask[i % 4]);
    }
    return out + body;
}

WsMessage msg(Kind kind, std::string payload, std::optional<std::uint16_t> code = std::nullopt) {
    return WsMessage{kind, std::move(payload), code};
}

struct ReadOutcome {
    std::vector<WsMessage> messages;
    std::optional<std::string> fault;
};

ReadOutcome read_all(const std::string& bytes, std::size_t max_message, bool byte_by_byte) {
    WsFrameReader reader(max_message);
    ReadOutcome out;
    auto drain = [&] {
        while (true) {
            auto next = reader.next();
            if (!next) {
                out.fault = next.error();
                return false;
            }
            if (!next->has_value()) return true;
            out.messages.push_back(std::move(**next));
        }
    };
    if (byte_by_byte) {
        for (char c : bytes) {
            reader.feed(std::string_view(&c, 1));
            if (!drain()) break;
        }
    } else {
        reader.feed(bytes);
        drain();
    }
    return out;
}

struct FrameCase {
    const char* name;
    std::string bytes;
    std::vector<WsMessage> messages;
    std::optional<std::string> fault;  // exact text of the reader's fault
    std::size_t max_message = WsFrameReader::kDefaultMaxMessage;
};

const std::string k300(300, 'b');
const std::string k70000(70000, 'c');
const unsigned char kMask[4] = {1, 2, 3, 4};

std::vector<FrameCase> frame_cases() {
    return {
        {"text", frame(0x81, R"({"type":"ready"})"), {msg(Kind::text, R"({"type":"ready"})")}, {}},
        {"empty text", frame(0x81, ""), {msg(Kind::text, "")}, {}},
        {"binary with 16-bit length", frame(0x82, k300), {msg(Kind::binary, k300)}, {}},
        {"binary with 64-bit length", frame(0x82, k70000), {msg(Kind::binary, k70000)}, {}},
        {"short length written in the long form", frame(0x81, "hi", 64), {msg(Kind::text, "hi")}, {}},
        {"two messages back to back", frame(0x81, "a") + frame(0x8A, "p"),
         {msg(Kind::text, "a"), msg(Kind::pong, "p")}, {}},
        {"fragmented text", frame(0x01, "he") + frame(0x00, "l") + frame(0x80, "lo"),
         {msg(Kind::text, "hello")}, {}},
        {"ping between fragments comes first",
         frame(0x01, "he") + frame(0x89, "are you there") + frame(0x80, "llo"),
         {msg(Kind::ping, "are you there"), msg(Kind::text, "hello")}, {}},
        {"character split across fragments", frame(0x01, "\xE4\xB8") + frame(0x80, "\xAD"),
         {msg(Kind::text, "\xE4\xB8\xAD")}, {}},
        {"close with code and reason", frame(0x88, std::string("\x03\xE8", 2) + "bye"),
         {msg(Kind::close, "bye", 1000)}, {}},
        {"close without payload", frame(0x88, ""), {msg(Kind::close, "")}, {}},
        {"close with code only", frame(0x88, std::string("\x0F\xA0", 2)), {msg(Kind::close, "", 4000)}, {}},
        {"control frame of 125 bytes", frame(0x89, std::string(125, 'x')),
         {msg(Kind::ping, std::string(125, 'x'))}, {}},

        {"reserved data opcode", frame(0x83, "x"), {}, "未知的帧类型 0x03"},
        {"reserved control opcode", frame(0x8B, "x"), {}, "未知的帧类型 0x0B"},
        {"reserved bit", frame(0xC1, "x"), {}, "帧的保留位不为零"},
        {"masked server frame", frame(0x81, "x", 0, kMask), {}, "服务端发来的帧不应带掩码"},
        {"control frame longer than 125", frame(0x89, std::string(126, 'x')), {},
         "控制帧太长（126 字节）"},
        {"fragmented control frame", frame(0x09, "x"), {}, "控制帧不能分片"},
        {"length with the top bit set", std::string("\x82\x7F\x80\0\0\0\0\0\0\x01", 10), {},
         "帧长度无效"},
        {"continuation without a start", frame(0x80, "x"), {}, "收到了没有开头的续帧"},
        {"new message inside a fragmented one", frame(0x01, "a") + frame(0x81, "b"), {},
         "上一条分片消息还没结束就开始了新消息"},
        {"text that is not UTF-8", frame(0x81, "\xFF"), {}, "文本消息不是合法的 UTF-8"},
        {"close with a one-byte payload", frame(0x88, "\x03"), {}, "关闭帧的内容不完整"},
        {"close reason that is not UTF-8", frame(0x88, std::string("\x03\xE8\xC3", 3)), {},
         "关闭原因不是合法的 UTF-8"},
        {"message over the limit", frame(0x82, std::string(2000, 'x')), {},
         "消息太大（超过 1024 字节）", 1024},
        {"fragments over the limit", frame(0x02, std::string(600, 'x')) + frame(0x80, std::string(600, 'x')),
         {}, "消息太大（超过 1024 字节）", 1024},
        {"messages before a fault are kept", frame(0x81, "ok") + frame(0x83, ""),
         {msg(Kind::text, "ok")}, "未知的帧类型 0x03"},
    };
}

TEST(WsFrameReader, ReadsServerFramesWholeAndByteByByte) {
    for (const auto& c : frame_cases()) {
        for (bool byte_by_byte : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (byte_by_byte ? " (byte by byte)" : ""));
            ReadOutcome got = read_all(c.bytes, c.max_message, byte_by_byte);
            EXPECT_EQ(got.messages, c.messages);
            EXPECT_EQ(got.fault, c.fault);
        }
    }
}

TEST(WsFrameReader, OversizedFrameIsRefusedFromItsHeaderAlone) {
    WsFrameReader reader(1024);
    // Only the header of a 4 GiB frame: waiting for its payload would never end.
    reader.feed(std::string("\x82\x7F\0\0\0\x01\0\0\0\0", 10));
    auto next = reader.next();
    ASSERT_FALSE(next.has_value());
}

TEST(WsFrameReader, FaultSticksAfterMoreInput) {
    WsFrameReader reader;
    reader.feed(frame(0xC1, "x"));
    ASSERT_FALSE(reader.next().has_value());
    reader.feed(frame(0x81, "fine"));
    auto again = reader.next();
    ASSERT_FALSE(again.has_value());
    EXPECT_EQ(again.error(), "帧的保留位不为零");
}

TEST(WsFrameReader, IncompleteFrameWaitsForMoreBytes) {
    WsFrameReader reader;
    std::string bytes = frame(0x82, k300);
    reader.feed(std::string_view(bytes).substr(0, 100));
    auto first = reader.next();
    ASSERT_TRUE(first.has_value());
    EXPECT_FALSE(first->has_value());
    EXPECT_TRUE(reader.has_pending_bytes());
    reader.feed(std::string_view(bytes).substr(100));
    auto second = reader.next();
    ASSERT_TRUE(second.has_value() && second->has_value());
    EXPECT_EQ((*second)->payload, k300);
    EXPECT_FALSE(reader.has_pending_bytes());
}

// Client frames: unmasked again here with the key they carry.
struct Decoded {
    unsigned char first;
    bool masked;
    std::uint64_t length;
    std::string payload;
};

Decoded decode_client_frame(const std::string& bytes) {
    auto b = [&](std::size_t i) { return static_cast<unsigned char>(bytes.at(i)); };
    Decoded d{b(0), (b(1) & 0x80) != 0, b(1) & 0x7Fu, {}};
    std::size_t pos = 2;
    if (d.length == 126) {
        d.length = (std::uint64_t{b(2)} << 8) | b(3);
        pos = 4;
    } else if (d.length == 127) {
        d.length = 0;
        for (std::size_t i = 2; i < 10; ++i) d.length = (d.length << 8) | b(i);
        pos = 10;
    }
    unsigned char mask[4] = {b(pos), b(pos + 1), b(pos + 2), b(pos + 3)};
    pos += 4;
    EXPECT_EQ(bytes.size(), pos + d.length);
    for (std::size_t i = 0; i < d.length; ++i)
        d.payload += static_cast<char>(b(pos + i) ^ mask[i % 4]);
    return d;
}

TEST(WsClientFrames, AreMaskedAndCarryEachLengthForm) {
    struct Case {
        WsOpcode opcode;
        std::size_t size;
        std::size_t header;
    };
    for (const auto& c : std::vector<Case>{{WsOpcode::text, 0, 6},
                                           {WsOpcode::binary, 125, 6},
                                           {WsOpcode::binary, 126, 8},
                                           {WsOpcode::binary, 65535, 8},
                                           {WsOpcode::binary, 65536, 14},
                                           {WsOpcode::close, 2, 6}}) {
        SCOPED_TRACE(c.size);
        std::string payload(c.size, '\0');
        for (std::size_t i = 0; i < c.size; ++i) payload[i] = static_cast<char>(i * 7);
        std::string bytes = encode_client_frame(c.opcode, payload, new_frame_mask());
        EXPECT_EQ(bytes.size(), c.header + c.size);
        Decoded d = decode_client_frame(bytes);
        EXPECT_EQ(d.first, 0x80 | static_cast<unsigned>(c.opcode));
        EXPECT_TRUE(d.masked);
        EXPECT_EQ(d.length, c.size);
        EXPECT_EQ(d.payload, payload);
    }
}

TEST(WsClientFrames, MaskIsAppliedByteForByte) {
    std::string bytes = encode_client_frame(WsOpcode::text, "Hi!", {0x01, 0x02, 0x03, 0x04});
    EXPECT_EQ(bytes, std::string("\x81\x83\x01\x02\x03\x04\x49\x6B\x22", 9));
}

TEST(WsClientFrames, ClosePayloadIsCodeThenReason) {
    EXPECT_EQ(close_frame_payload(1000, ""), std::string("\x03\xE8", 2));
    EXPECT_EQ(close_frame_payload(4001, "bad"), std::string("\x0F\xA1" "bad", 5));
}

}  // namespace
}  // namespace vornask
