// Address parsing, the upgrade request and the checks on the server's answer.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <set>

#include "net/websocket_handshake.h"
#include "net/websocket_url.h"

namespace vornask {
namespace {

TEST(ParseUrl, ReadsAddressesAsBrowsersDo) {
    struct Case {
        const char* input;
        const char* serialized;
        const char* authority;
        const char* target;
    };
    const Case cases[] = {
        {"https://api.example.com/v1", "https://api.example.com/v1", "api.example.com", "/v1"},
        {"  HTTPS://API.Example.COM:443/v1/ ", "https://api.example.com/v1/", "api.example.com", "/v1/"},
        {"http://h:8080", "http://h:8080/", "h:8080", "/"},
        {"ws://h:080/x", "ws://h/x", "h", "/x"},  // 80 is ws's default
        {"wss://user:secret@h.example/x", "wss://user:secret@h.example/x", "h.example", "/x"},
        {"http://127.1/", "http://127.0.0.1/", "127.0.0.1", "/"},
        {"http://0x7f.0.0.1:9/", "http://127.0.0.1:9/", "127.0.0.1:9", "/"},
        {"http://[::1]:9000/a", "http://[::1]:9000/a", "[::1]:9000", "/a"},
        {"http://[0:0::1]/", "http://[::1]/", "[::1]", "/"},
        {"http://h/a/./b/../c", "http://h/a/c", "h", "/a/c"},
        {"http://h/a/%2e%2E/b", "http://h/b", "h", "/b"},
        {"http://h/a b?q=1 2&k='x'#frag ment", "http://h/a%20b?q=1%202&k=%27x%27#frag%20ment", "h",
         "/a%20b?q=1%202&k=%27x%27"},
        {"http:\\\\h\\a\\b", "http://h/a/b", "h", "/a/b"},
        {"http:h/x", "http://h/x", "h", "/x"},
        {"http://h?", "http://h/?", "h", "/?"},
        {"http://h/中", "http://h/%E4%B8%AD", "h", "/%E4%B8%AD"},
        {"http://h/#?x", "http://h/#?x", "h", "/"},
        {"http://H%41st/", "http://hast/", "hast", "/"},
        {"ftp://files.example:21/x", "ftp://files.example/x", "files.example", "/x"},  // 21 is ftp's
        {"ftp://files.example:80/x", "ftp://files.example:80/x", "files.example:80", "/x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto url = parse_url(c.input);
        ASSERT_TRUE(url.has_value()) << url.error();
        EXPECT_EQ(serialize_url(*url), c.serialized);
        EXPECT_EQ(url_authority(*url), c.authority);
        EXPECT_EQ(url_request_target(*url), c.target);
    }
}

TEST(ParseUrl, NamesOtherSchemesWithoutReadingThem) {
    for (const char* input : {"ftp://files.example/x", "foo:bar", "FILE:///etc/passwd", "mailto:a@b", "localhost:8080"}) {
        SCOPED_TRACE(input);
        auto url = parse_url(input);
        ASSERT_TRUE(url.has_value());
        EXPECT_FALSE(is_web_scheme(url->scheme));
    }
}

TEST(ParseUrl, RefusesWhatIsNotAnAbsoluteAddress) {
    for (const char* input :
         {"", "   ", "//h/x", "/v1", "1http://h", "api.example.com/v1", "http://", "http:///",
          "http://:80/", "http://user@/", "http://h:99999/", "http://h:8a/", "http://[::1/",
          "http://[::g]/", "http://ex ample.com/", "http://例子.com/", "http://a%2Fb/",
          "http://256.0.0.1/", "http://1.2.3.4.5/", "http://0x100000000/", "ftp://"}) {
        SCOPED_TRACE(input);
        EXPECT_FALSE(parse_url(input).has_value());
    }
}

TEST(FormUrlencode, KeepsOnlyTheUnreservedSet) {
    EXPECT_EQ(form_urlencode("sk-AZaz09*-._"), "sk-AZaz09*-._");
    EXPECT_EQ(form_urlencode("a b&c=d+e/中"), "a+b%26c%3Dd%2Be%2F%E4%B8%AD");
    ParsedUrl url = *parse_url("ws://h/x?a=1");
    append_query_pair(url, "key", "k&y");
    append_query_pair(url, "sr", "16000");
    EXPECT_EQ(url_request_target(url), "/x?a=1&key=k%26y&sr=16000");
    ParsedUrl bare = *parse_url("ws://h/x?");
    append_query_pair(bare, "sr", "16000");
    EXPECT_EQ(url_request_target(bare), "/x?sr=16000");
}

TEST(WsKey, AcceptValueMatchesTheStandardsExample) {
    EXPECT_EQ(ws_accept_key("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WsKey, IsSixteenFreshRandomBytes) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        std::string key = new_ws_key();
        ASSERT_EQ(key.size(), 24u);
        unsigned char raw[32];
        int n = EVP_DecodeBlock(raw, reinterpret_cast<const unsigned char*>(key.data()), 24);
        EXPECT_EQ(n, 18);  // 16 bytes plus the two padding positions
        EXPECT_EQ(key.substr(22), "==");
        seen.insert(key);
    }
    EXPECT_EQ(seen.size(), 50u);
}

TEST(WsRequestTest, HeadersInOrderWithoutUserInformation) {
    auto url = parse_url("wss://me:pw@Stream.Example.com:8443/v1/audio?x=1");
    ASSERT_TRUE(url.has_value());
    auto request = make_ws_request(*url, "AAAAAAAAAAAAAAAAAAAAAA==");
    ASSERT_TRUE(request.has_value()) << request.error();
    EXPECT_TRUE(request->secure);
    EXPECT_EQ(request->host, "stream.example.com");
    EXPECT_EQ(request->port, 8443);
    EXPECT_EQ(serialize_ws_request(*request),
              "GET /v1/audio?x=1 HTTP/1.1\r\n"
              "Host: stream.example.com:8443\r\n"
              "Connection: Upgrade\r\n"
              "Upgrade: websocket\r\n"
              "Sec-WebSocket-Version: 13\r\n"
              "Sec-WebSocket-Key: AAAAAAAAAAAAAAAAAAAAAA==\r\n"
              "\r\n");
}

TEST(WsRequestTest, DefaultPortsAndIpv6Hosts) {
    struct Case {
        const char* url;
        bool secure;
        const char* host;
        std::uint16_t port;
        const char* host_header;
    };
    const Case cases[] = {
        {"ws://h/x", false, "h", 80, "h"},
        {"wss://h:443/x", true, "h", 443, "h"},
        {"ws://[::1]:9001/", false, "::1", 9001, "[::1]:9001"},
        {"wss://[::1]/", true, "::1", 443, "[::1]"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        auto request = make_ws_request(*parse_url(c.url), "k");
        ASSERT_TRUE(request.has_value());
        EXPECT_EQ(request->secure, c.secure);
        EXPECT_EQ(request->host, c.host);
        EXPECT_EQ(request->port, c.port);
        EXPECT_EQ(request->headers.at(0).second, c.host_header);
    }
    EXPECT_FALSE(make_ws_request(*parse_url("https://h/x"), "k").has_value());
}

TEST(HeaderValue, RefusesControlCharacters) {
    EXPECT_TRUE(is_valid_header_value("Bearer abc.DEF-123_~+/="));
    EXPECT_TRUE(is_valid_header_value("tab\tinside"));
    EXPECT_TRUE(is_valid_header_value("\xE4\xB8\xAD"));
    EXPECT_FALSE(is_valid_header_value("abc\r\nX-Injected: 1"));
    EXPECT_FALSE(is_valid_header_value(std::string("a\0b", 3)));
    EXPECT_FALSE(is_valid_header_value("a\x7F"));
}

TEST(ResponseHead, ParsesStatusAndHeaders) {
    std::string text =
        "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection:  Upgrade \r\n"
        "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n{\"type\":\"ready\"}";
    auto end = find_head_end(text);
    ASSERT_TRUE(end.has_value());
    EXPECT_EQ(text.substr(*end), "{\"type\":\"ready\"}");
    auto head = parse_response_head(std::string_view(text).substr(0, *end));
    ASSERT_TRUE(head.has_value()) << head.error();
    EXPECT_EQ(head->status, 101);
    EXPECT_EQ(head->reason, "Switching Protocols");
    EXPECT_EQ(head->header("connection"), "Upgrade");
    EXPECT_TRUE(check_upgrade_response(*head, "dGhlIHNhbXBsZSBub25jZQ==").has_value());

    EXPECT_FALSE(find_head_end("HTTP/1.1 101 OK\r\nUpgrade: websocket\r\n").has_value());
    auto bare = parse_response_head("HTTP/1.0 403\n\n");
    ASSERT_TRUE(bare.has_value());
    EXPECT_EQ(bare->status, 403);
    EXPECT_EQ(bare->reason, "");
}

TEST(ResponseHead, RefusesMalformedHeads) {
    for (const char* head : {"", "garbage\r\n\r\n", "HTTP/2 101 OK\r\n\r\n", "HTTP/1.1 1O1 OK\r\n\r\n",
                             "HTTP/1.1 101OK\r\n\r\n", "HTTP/1.1 101 OK\r\nno colon\r\n\r\n",
                             "HTTP/1.1 101 OK\r\n: empty name\r\n\r\n",
                             "HTTP/1.1 101 OK\r\nbad name: x\r\n\r\n"}) {
        SCOPED_TRACE(head);
        EXPECT_FALSE(parse_response_head(head).has_value());
    }
}

TEST(UpgradeCheck, NeedsUpgradeConnectionAndTheRightAccept) {
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string good = "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    struct Case {
        HeaderList headers;
        bool ok;
    };
    const Case cases[] = {
        {{{"Upgrade", "WebSocket"}, {"Connection", "keep-alive, upgrade"}, {"Sec-WebSocket-Accept", good}}, true},
        {{{"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", good}}, false},
        {{{"Upgrade", "h2c"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", good}}, false},
        {{{"Upgrade", "websocket"}, {"Sec-WebSocket-Accept", good}}, false},
        {{{"Upgrade", "websocket"}, {"Connection", "Upgrade"}}, false},
        {{{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", "x" + good}}, false},
        {{{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", good},
          {"Sec-WebSocket-Extensions", "permessage-deflate"}}, false},
        {{{"Upgrade", "websocket"}, {"Connection", "Upgrade"}, {"Sec-WebSocket-Accept", good},
          {"Sec-WebSocket-Protocol", "chat"}}, false},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        HttpResponseHead head{101, "Switching Protocols", cases[i].headers};
        EXPECT_EQ(check_upgrade_response(head, key).has_value(), cases[i].ok);
    }
}

TEST(RejectionBody, WaitsForTheDeclaredEnd) {
    auto head = [](int status, HeaderList headers) { return HttpResponseHead{status, "", std::move(headers)}; };
    struct Case {
        const char* name;
        HttpResponseHead head;
        std::string received;
        bool eof;
        std::optional<std::string> body;
    };
    const Case cases[] = {
        {"length complete", head(401, {{"Content-Length", "5"}}), "hello", false, "hello"},
        {"length with extra bytes", head(401, {{"Content-Length", "2"}}), "hello", false, "he"},
        {"length incomplete", head(401, {{"Content-Length", "9"}}), "hello", false, std::nullopt},
        {"length cut off by the peer", head(401, {{"Content-Length", "9"}}), "hello", true, "hello"},
        {"chunked complete", head(403, {{"Transfer-Encoding", "chunked"}}), "3\r\nabc\r\n2;x=y\r\nde\r\n0\r\n\r\n",
         false, "abcde"},
        {"chunked incomplete", head(403, {{"Transfer-Encoding", "chunked"}}), "3\r\nabc\r\n2\r\nd", false,
         std::nullopt},
        {"chunked cut off", head(403, {{"Transfer-Encoding", "chunked"}}), "3\r\nabc\r\n2\r\nd", true, "abcd"},
        {"no length until the end", head(500, {}), "oops", false, std::nullopt},
        {"no length, ended", head(500, {}), "oops", true, "oops"},
        {"no content", head(204, {}), "", false, ""},
        {"bad length read to the end", head(500, {{"Content-Length", "x"}}), "ab", true, "ab"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(rejection_body(c.head, c.received, c.eof), c.body);
    }
    std::string huge(kMaxRejectionBody + 10, 'x');
    auto capped = rejection_body(head(500, {}), huge, false);
    ASSERT_TRUE(capped.has_value());
    EXPECT_EQ(capped->size(), kMaxRejectionBody);
}

}  // namespace
}  // namespace vornask
