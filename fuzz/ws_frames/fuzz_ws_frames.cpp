// Arbitrary server bytes, as the realtime connection reads them: first as an
// answer to the upgrade request, then as frames. Fed whole and fed in pieces
// of sizes taken from the input, the frame reader must give the same
// messages and the same fault, and every message must obey the protocol.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/text.h"
#include "net/websocket_frame.h"
#include "net/websocket_handshake.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

struct Outcome {
    std::vector<vornask::WsMessage> messages;
    std::optional<std::string> fault;
};

// Small limit so that "too large" is reachable; pieces of 1 to 16 bytes.
Outcome read(std::string_view bytes, std::string_view piece_sizes) {
    vornask::WsFrameReader reader(4096);
    Outcome out;
    std::size_t pos = 0, turn = 0;
    while (pos < bytes.size() && !out.fault) {
        std::size_t n = bytes.size() - pos;
        if (!piece_sizes.empty()) {
            n = 1 + static_cast<unsigned char>(piece_sizes[turn++ % piece_sizes.size()]) % 16;
            n = std::min(n, bytes.size() - pos);
        }
        reader.feed(bytes.substr(pos, n));
        pos += n;
        while (true) {
            auto next = reader.next();
            if (!next) {
                out.fault = next.error();
                check(!out.fault->empty());
                break;
            }
            if (!next->has_value()) break;
            out.messages.push_back(std::move(**next));
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace vornask;
    std::string_view input(reinterpret_cast<const char*>(data), size);

    // The handshake answer: whatever parses is a status with named headers.
    if (auto end = find_head_end(input)) {
        auto head = parse_response_head(input.substr(0, *end));
        if (head) {
            check(head->status >= 0 && head->status <= 999);
            for (const auto& [name, value] : head->headers) check(!name.empty());
            (void)check_upgrade_response(*head, "dGhlIHNhbXBsZSBub25jZQ==");
            for (bool eof : {false, true}) {
                auto body = rejection_body(*head, input.substr(*end), eof);
                if (body) check(body->size() <= input.size() && body->size() <= kMaxRejectionBody);
                if (eof) check(body.has_value());
            }
        }
    }

    // The frames: the first byte chooses the piece sizes, the rest is the stream.
    if (size < 1) return 0;
    std::string_view pieces = input.substr(0, std::min<std::size_t>(size, 8));
    std::string_view stream = input.substr(1);
    Outcome whole = read(stream, {});
    Outcome split = read(stream, pieces);
    check(whole.fault == split.fault);
    check(whole.messages == split.messages);
    for (const auto& m : whole.messages) {
        switch (m.kind) {
            case WsMessage::Kind::text: check(is_valid_utf8(m.payload)); [[fallthrough]];
            case WsMessage::Kind::binary: check(m.payload.size() <= 4096); break;
            case WsMessage::Kind::close:
                check(is_valid_utf8(m.payload));
                check(m.payload.size() <= 123);
                check(m.close_code.has_value() || m.payload.empty());
                break;
            case WsMessage::Kind::ping:
            case WsMessage::Kind::pong: check(m.payload.size() <= 125); break;
        }
    }
    return 0;
}
