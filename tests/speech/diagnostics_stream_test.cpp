/*
 * Runs stream_silence_probe against a fake WebSocket server that follows a script: a handshake,
 * then the frames to send and the client events to wait for. The script must be set before the
 * probe connects, and the recorded connections are read once it has returned.
 */
#include <gtest/gtest.h>

#include "account/account_fixture.h"
#include "fakes/ws_server.h"
#include "speech/diagnostics.h"

namespace vornask {
namespace {

using fakes::FakeWsServer;
using fakes::WsHandshake;
using fakes::WsScript;
using fakes::WsStep;
using testing_account::AccountFixture;

class SilenceProbe : public AccountFixture {
protected:
    SttEndpoint endpoint_at(const std::string& base) {
        SttEndpoint e;
        e.provider = SpeechProvider::custom;
        e.protocol = SpeechProtocol::stream;
        e.base_url = base;
        e.api_key = "sk-secret";
        e.timeout_secs = 5;
        return e;
    }
    FakeWsServer ws;
};

TEST_F(SilenceProbe, StreamsSilenceAndShowsTheAddressWithoutTheKey) {
    ws.set_script({WsHandshake::accepting(),
                   {WsStep::send_text(R"({"type":"ready"})"), WsStep::await_stop_frame(),
                    WsStep::send_text(R"({"type":"final","text":"","index":0})"),
                    WsStep::send_text(R"({"type":"done"})"), WsStep::await_client_close()}});
    auto result = stream_silence_probe(account, endpoint_at(ws.base_url() + "/v1"));
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->text, "");
    EXPECT_EQ(result->shown_endpoint,
              "ws://127.0.0.1:" + std::to_string(ws.port()) + "/v1/audio/transcriptions/stream");
    auto logs = ws.connections();
    ASSERT_EQ(logs.size(), 1u);
    // 0.8 seconds at 16,000 samples of two bytes are 25,600 zero bytes.
    EXPECT_EQ(logs[0].audio, std::string(25'600, '\0'));
    // The key does travel in the address of the request, so its absence from shown_endpoint means
    // it was removed for display.
    EXPECT_NE(logs[0].target.find("key=sk-secret"), std::string::npos);
}

TEST_F(SilenceProbe, AFailedStreamGivesItsMessage) {
    // The handshake is refused, so the script needs no frames after it.
    ws.set_script({WsHandshake::rejecting(401, "no"), {}});
    auto result = stream_silence_probe(account, endpoint_at(ws.base_url()));
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "Key 无效或没有语音权限（401）");
}

}  // namespace
}  // namespace vornask
