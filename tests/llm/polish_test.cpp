/*
 * Pins down the text handling around a model call, with no network involved. It follows the order
 * of a request: the default prompts, the system prompt with its context and glossary, the pair of
 * messages, the JSON body, and then the way back from the reply body to the cleaned answer or an
 * error text. Most tests are tables of input and exact output, so a change in trimming, line
 * breaks or wording shows up as a failed row.
 */
#include <gtest/gtest.h>

#include "llm/polish.h"

namespace vornask {
namespace {

// Splits at each newline and keeps empty lines, so "a\n" gives "a" and "" and an empty text gives
// one empty line. The start may equal the text's size after a final newline, which substr accepts.
std::vector<std::string> lines_of(std::string_view text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (;;) {
        std::size_t nl = text.find('\n', start);
        out.emplace_back(text.substr(start, nl == std::string_view::npos ? nl : nl - start));
        if (nl == std::string_view::npos) return out;
        start = nl + 1;
    }
}

TEST(DefaultPrompts, HaveTheirExactShape) {
    auto dictation = lines_of(default_dictation_prompt());
    // The size counts UTF-8 bytes, not characters, and a Chinese character here takes three. An
    // edit to the prompt that changes its length needs a new number.
    EXPECT_EQ(default_dictation_prompt().size(), 961u);
    ASSERT_EQ(dictation.size(), 9u);
    EXPECT_EQ(dictation[1], "");
    EXPECT_EQ(dictation[2], "规则：");
    EXPECT_EQ(dictation[8], "6. 只输出整理后的文本，不要解释，不要加引号或标签。");

    auto command = lines_of(default_command_prompt());
    EXPECT_EQ(default_command_prompt().size(), 481u);
    ASSERT_EQ(command.size(), 4u);
    EXPECT_EQ(command[3], "只输出最终文本本身：不要解释，不要寒暄，不要用代码块包裹。");
}

TEST(PolishSystemPrompt, AppendsContextAndGlossary) {
    // The application line is set off by a blank line; a scene or glossary line without it follows
    // after a single newline. Blank parts add no line: the ideographic space U+3000 counts as
    // blank, and hotwords made only of separators count as none. An empty prompt still leaves the
    // newline before the glossary.
    struct Case {
        const char* prompt;
        PromptContext context;
        const char* hotwords;
        const char* expected;
    } cases[] = {
        {"  基础 \n", {"code", "  写代码注释  "}, "Rust，Tokio",
         "基础\n\n当前应用：code\n场景要求：写代码注释\n术语表：Rust、Tokio"},
        {"基础", {"", "正式"}, "", "基础\n场景要求：正式"},
        {"基础", {"wechat", " \u3000"}, "", "基础\n\n当前应用：wechat"},
        {"基础", {"", std::nullopt}, " ，\n", "基础"},
        {"", {"", std::nullopt}, "a", "\n术语表：a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(polish_system_prompt(c.prompt, c.context, c.hotwords), c.expected) << c.expected;
}

TEST(BuildPolishMessages, PicksThePromptAndWrapsTheTranscript) {
    Settings s = default_settings();
    s.stt.hotwords = "Vornask";
    // A prompt of nothing but white space counts as not set, so the default one is used.
    s.llm.dictation_prompt = " \n ";
    auto [system, user] = build_polish_messages(s, "  你好  ", {"firefox", std::nullopt});
    EXPECT_EQ(system, std::string(default_dictation_prompt()) + "\n\n当前应用：firefox\n术语表：Vornask");
    EXPECT_EQ(user, "<transcript>\n你好\n</transcript>");

    s.llm.dictation_prompt = "  自己的提示  ";
    EXPECT_EQ(build_polish_messages(s, "", {}).first, "自己的提示\n术语表：Vornask");
    EXPECT_EQ(build_polish_messages(s, "", {}).second, "<transcript>\n\n</transcript>");
}

TEST(CleanModelOutput, RemovesReasoningWrappersAndFences) {
    // A closing think tag with no opening one before it drops everything up to it, and an opening
    // one that is not closed drops the rest. Wrappers are peeled in one fixed order, result before
    // output, so the reverse nesting keeps its inner tag. A fence is removed only when it encloses
    // the whole answer: an inner fence leaves the text alone.
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"I should tidy this.</think>\n答案", "答案"},
        {"<think>想一想</think>  答案  ", "答案"},
        {"前<think>a</think>中<think>b</think>后", "前中后"},
        {"答案<think>还没想完", "答案"},
        {"<think>只有想法", ""},
        {"x</think>y<think>z</think>w", "yw"},
        {"<think>a</think>b</think>c", "b</think>c"},
        {"<transcript>\n 内容 \n</transcript>", "内容"},
        {"<result><output>x</output></result>", "x"},
        {"<output><result>x</result></output>", "<result>x</result>"},
        {"<transcript></transcript>", ""},
        {"<result>", "<result>"},
        {"```python\nprint(1)\n```", "print(1)"},
        {"```\n  code  \n```", "code"},
        {"```a```", "a"},
        {"``````", ""},
        {"```\na\n```\nb\n```", "```\na\n```\nb\n```"},
        {"text ```x```", "text ```x```"},
        {"```x", "```x"},
        {"  plain  ", "plain"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(clean_model_output(c.in), c.out) << c.in;
}

TEST(ParseChatReply, FindsTheContentOrSaysWhy) {
    // The text has 306 characters and the message quotes 200 of them.
    std::string long_html = "<html>" + std::string(300, 'h');
    // An empty string is a valid answer but null is not. The object with the key "0" passes
    // because the lookup takes a key as readily as an array index.
    struct Case {
        std::string body;
        bool ok;
        std::string expected;
    } cases[] = {
        {R"({"choices":[{"message":{"content":"<think>x</think>好"}}]})", true, "好"},
        {R"({"choices":[{"message":{"content":""}}]})", true, ""},
        {R"({"choices":[{"message":{"content":null}}]})", false,
         R"(模型返回里没有 content：{"choices":[{"message":{"content":null}}]})"},
        {R"({"choices":[]})", false, R"(模型返回里没有 content：{"choices":[]})"},
        {R"({"choices":{"0":{"message":{"content":"obj"}}}})", true, "obj"},
        {R"({"choices":"x"})", false, R"(模型返回里没有 content：{"choices":"x"})"},
        {"null", false, "模型返回里没有 content：null"},
        {"[]", false, "模型返回里没有 content：[]"},
        {long_html, false, "模型返回的不是 JSON：" + long_html.substr(0, 200) + "…"},
        {"", false, "模型返回的不是 JSON："},
    };
    for (const auto& c : cases) {
        auto r = parse_chat_reply(c.body);
        // This must stop the test on a mismatch, because the next line reads either the value or
        // the error and the wrong one is not there to read.
        ASSERT_EQ(r.has_value(), c.ok) << c.body;
        EXPECT_EQ(c.ok ? *r : r.error(), c.expected) << c.body;
    }
}

TEST(ChatRequestBody, WidensTheTemperatureAndSendsNullForNonFinite) {
    LlmEndpoint e;
    e.model = "  gpt  ";
    // 0.3f has no exact binary form, so widening it to double brings out the digits
    // 0.30000001192092896 in the body.
    e.temperature = 0.3f;
    EXPECT_EQ(chat_request_body(e, "S", "U").dump(),
              R"({"model":"gpt","messages":[{"role":"system","content":"S"},{"role":"user","content":"U"}],"temperature":0.30000001192092896,"stream":false})");
    // JSON has no way to write NaN or infinity, so the body carries null for them.
    e.temperature = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE(chat_request_body(e, "", "")["temperature"].is_null());
    e.temperature = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(chat_request_body(e, "", "")["temperature"].is_null());
}

}  // namespace
}  // namespace vornask
