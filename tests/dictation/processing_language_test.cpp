// Polishing a dictation and rewriting a selection within a run.
#include <gtest/gtest.h>

#include "dictation/processing_language.h"
#include "processing_desk.h"

namespace vornask {
namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// The limit counts characters, not bytes: one Chinese character allows 1 * 3 / 2 + 15 = 16 of
// them, although they take 48 bytes in UTF-8. The division rounds down, and an empty transcript
// still allows 15.
TEST(PolishLooksWrong, LimitIsHalfAgainPlusFifteenCharacters) {
    EXPECT_FALSE(polish_looks_wrong("好", "一二三四五六七八九十一二三四五六"));    // 16
    EXPECT_TRUE(polish_looks_wrong("好", "一二三四五六七八九十一二三四五六七"));  // 17
    EXPECT_FALSE(polish_looks_wrong("", "123456789012345"));
    EXPECT_TRUE(polish_looks_wrong("", "1234567890123456"));
    EXPECT_FALSE(polish_looks_wrong("一二三", std::string(19, 'x')));  // 3 * 3 / 2 + 15 = 19
    EXPECT_TRUE(polish_looks_wrong("一二三", std::string(20, 'x')));
}

TEST(Polishing, FollowsTheRuleOfTheTargetProgram) {
    struct Case {
        const char* name;
        std::optional<std::string> rule_polish;  // none: no rule matches
        bool llm_enabled;
        bool polished;
    };
    // A matching rule's "on" or "off" beats the general switch, while "inherit" follows it. The
    // last case has the switch off, so an "ON" wrongly read as "on" would show up as a polished
    // text.
    const Case cases[] = {
        {"no rule, enabled", std::nullopt, true, true},
        {"no rule, disabled", std::nullopt, false, false},
        {"on beats disabled", "on", false, true},
        {"off beats enabled", "off", true, false},
        {"inherit follows enabled", "inherit", true, true},
        {"inherit follows disabled", "inherit", false, false},
        {"unknown value follows enabled", "ON", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        desk.settings.llm.enabled = c.llm_enabled;
        // Without this, a rule from the default settings could match the target and spoil the
        // cases that need none.
        desk.settings.rules.clear();
        if (c.rule_polish) {
            AppRule rule = default_app_rule();
            rule.name = "写作";
            // The list is untidy on purpose: a full-width comma, stray spaces and capitals. It
            // still has to match the target gedit, or the "on" and "off" cases would fall back to
            // the general switch.
            rule.apps = " Word ， GEDIT ";
            rule.polish = RulePolishChoice::read(*c.rule_polish);
            desk.settings.rules.push_back(rule);
        }
        desk.run();
        EXPECT_EQ(desk.chat_requests.size(), c.polished ? 1u : 0u);
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].final_text, c.polished ? "今天天气不错。" : "今天天气不错");
        // The scripted chat moves the clock on by 400 ms, so the row shows that time when the
        // model was asked and 0 when it was not.
        EXPECT_EQ(desk.rows[0].llm_ms, c.polished ? 400 : 0);
    }
}

TEST(Polishing, SendsTheTranscriptWithTheProgramAndItsRule) {
    ProcessingDesk desk;
    desk.only_rule("写作").style = "书面语";
    desk.run();
    ASSERT_EQ(desk.chat_requests.size(), 1u);
    // The expected messages come from the same builder the run uses. The test therefore pins what
    // goes into them, the transcript, the program and the rule's style, and leaves the wording to
    // the builder.
    auto [system, user] = build_polish_messages(desk.settings, "今天天气不错",
                                                PromptContext{"gedit", std::string("书面语")});
    EXPECT_EQ(desk.chat_requests[0], std::make_pair(system, user));
    EXPECT_EQ(desk.hud_states()[1],
              (HudShown{"working", "dictation", "今天天气不错", "润色中…", "", ""}));
}

TEST(Polishing, FallsBackToTheTranscriptWithANote) {
    struct Case {
        const char* name;
        std::string provider;
        Result<std::string> reply;
        int chats;
        std::string note;
        std::string error;
        Lines log;
    };
    // The transcript has 6 characters, so a polish may have up to 6 * 3 / 2 + 15 = 24, and 200 are
    // rejected; the log keeps the first 120. Only a service error is stored in the row. Without a
    // login the model is not asked at all, so the scripted reply goes unused.
    const Case cases[] = {
        {"service error", "custom", fail("模型服务返回 500"), 1, "润色失败，已输入原文", "模型服务返回 500",
         {"[WARN] 润色失败，改用原文：模型服务返回 500"}},
        {"empty reply", "custom", std::string(""), 1, "润色结果异常，已输入原文", "",
         {"[WARN] 润色结果异常，改用原文："}},
        {"far too long", "custom", std::string(200, 'x'), 1, "润色结果异常，已输入原文", "",
         {"[WARN] 润色结果异常，改用原文：" + std::string(120, 'x') + "…"}},
        {"builtin without login", "builtin", std::string("x"), 0, "没有润色：还没登录 Vornask 账号", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProcessingDesk desk;
        desk.settings.llm.provider = LlmProviderChoice::read(c.provider);
        desk.chat_reply = c.reply;
        desk.run();
        EXPECT_EQ(static_cast<int>(desk.chat_requests.size()), c.chats);
        ASSERT_EQ(desk.rows.size(), 1u);
        EXPECT_EQ(desk.rows[0].status, "fallback");
        EXPECT_EQ(desk.rows[0].final_text, "今天天气不错");
        EXPECT_EQ(desk.rows[0].error, c.error);
        // A failed polish never costs the user the dictation: the transcript is inserted, and only
        // the status and the note tell the difference.
        EXPECT_EQ(desk.platform.received, "今天天气不错");
        EXPECT_EQ(desk.hud_states().back(),
                  (HudShown{"warn", "dictation", "今天天气不错", c.note, "", ""}));
        Lines warnings = desk.log.messages();
        // Drops the information lines so that the comparison covers warnings and errors only.
        std::erase_if(warnings, [](const std::string& l) { return l.starts_with("[INFO]"); });
        EXPECT_EQ(warnings, c.log);
    }
}

TEST(Polishing, AnUnreachableCustomModelIsNoNote) {
    ProcessingDesk desk;
    // An empty address means no model has been set up, so the transcript is the normal result and
    // the row is "ok". A missing login for the builtin service, by contrast, gives a note and
    // "fallback".
    desk.settings.llm.base_url = "";
    desk.run();
    EXPECT_TRUE(desk.chat_requests.empty());
    ASSERT_EQ(desk.rows.size(), 1u);
    EXPECT_EQ(desk.rows[0].status, "ok");
}

TEST(CommandRequest, InstructionBlockThenSelectionBlockExactly) {
    Settings settings = default_settings();
    settings.stt.hotwords = "";
    const PromptContext context{"gedit", std::nullopt};
    // The spoken instruction is trimmed but the selection is passed on untouched, since its spaces
    // and line breaks belong to the user's text. Its own final line break is why a blank line
    // stands before the closing tag.
    auto with = build_command_request(settings, "  翻译成英文 \n", std::string(" 你好\n"), context);
    EXPECT_EQ(with.second,
              "<instruction>\n翻译成英文\n</instruction>\n<selection>\n 你好\n\n</selection>");
    EXPECT_EQ(with.first, polish_system_prompt(default_command_prompt(), context, ""));
    auto without = build_command_request(settings, "写一首诗", std::nullopt, context);
    EXPECT_EQ(without.second, "<instruction>\n写一首诗\n</instruction>");

    // A prompt of the user's own replaces the default one after trimming, and the hotwords go into
    // the system message with it.
    settings.llm.command_prompt = "  只改错字  ";
    settings.stt.hotwords = "Vornask";
    EXPECT_EQ(build_command_request(settings, "x", std::nullopt, context).first,
              polish_system_prompt("只改错字", context, "Vornask"));
}

// In a command the recognised speech is the instruction, and the model's answer is the text to
// insert.
struct CommandDesk : ProcessingDesk {
    CommandDesk() {
        upload_reply = std::string("翻译成英文");
        chat_reply = std::string("Hello");
    }
    // Scripts what ctrl+c puts on the clipboard, and how long after the key press. Without this
    // call the copy brings nothing, which the run takes as no selection.
    void select(const std::string& text, FakeClock::ms delay = 0ms) {
        platform.copy_on_ctrl_c = FakeInsertionPlatform::Copy{delay, {{kFakeTextFormat, text}}};
    }
};

TEST(Command, RewritesTheSelectionAndRecordsIt) {
    CommandDesk desk;
    desk.select("你好");
    desk.command();
    ASSERT_EQ(desk.chat_requests.size(), 1u);
    EXPECT_EQ(desk.chat_requests[0].second,
              "<instruction>\n翻译成英文\n</instruction>\n<selection>\n你好\n</selection>");
    EXPECT_EQ(desk.platform.received, "Hello");
    ASSERT_EQ(desk.rows.size(), 1u);
    // The last numbers are 1000 ms of recorded audio, then the 300 and 400 ms by which the
    // scripted upload and chat move the clock. Speech, result and selection are stored apart, so
    // the row shows what was replaced.
    EXPECT_EQ(desk.rows[0],
              (HistoryEntry{0, 1'700'000'000'000, "command", "gedit", "翻译成英文", "Hello", "你好",
                            1000, 300, 400, "ok", ""}));
    auto states = desk.hud_states();
    // The indexes below need three states, so the test stops here if there are fewer.
    ASSERT_GE(states.size(), 3u);
    EXPECT_EQ(states[1], (HudShown{"working", "command", "翻译成英文", "读取选中内容…", "", ""}));
    EXPECT_EQ(states[2], (HudShown{"working", "command", "翻译成英文", "改写中…", "", ""}));
    EXPECT_EQ(states.back(), (HudShown{"done", "command", "Hello", "已输入", "", ""}));
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
}

TEST(Command, WithoutASelectionItGeneratesNewText) {
    CommandDesk desk;
    desk.command();
    EXPECT_EQ(desk.chat_requests.at(0).second, "<instruction>\n翻译成英文\n</instruction>");
    // The HUD says it is generating, not rewriting, so the run has to know whether there is a
    // selection before it shows this state.
    EXPECT_EQ(desk.hud_states().at(2).detail, "生成中…");
    EXPECT_EQ(desk.rows.at(0).selection, "");
}

TEST(Command, FailuresEndWithTheirMessage) {
    struct Case {
        const char* name;
        std::optional<std::string> chord_error;
        Result<std::string> reply;
        std::string hud;
        std::string row_error;  // "" : no row
        Lines log;
        FakeClock::ms read_answer_time = 0ms;
    };
    // Only an error from the model leaves a row. An unreadable selection and an empty answer end
    // with the HUD message alone, and the empty answer is not even logged.
    const Case cases[] = {
        {"selection unreadable", kChordBlockedMessage, std::string("x"),
         std::string("读取选中文字失败：") + kChordBlockedMessage, "",
         {std::string("[ERROR] 读取选中文字失败：") + kChordBlockedMessage}},
        // The selection is there but its owner never finishes handing it
        // over: nothing is pasted over it.
        {"selection too slow to read", std::nullopt, std::string("x"),
         "读取选中文字失败：剪贴板没有在 2 秒内交出选中的文字", "",
         {"[ERROR] 读取选中文字失败：剪贴板没有在 2 秒内交出选中的文字"}, 1h},
        {"rewrite error", std::nullopt, fail("模型服务返回 401"), "模型服务返回 401", "模型服务返回 401",
         {"[ERROR] 改写失败：模型服务返回 401"}},
        {"empty rewrite", std::nullopt, std::string(""), "模型没有返回内容", "", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CommandDesk desk;
        desk.select("你好");
        desk.platform.chord_error = c.chord_error;
        desk.platform.read_answer_time = c.read_answer_time;
        desk.chat_reply = c.reply;
        desk.command();
        EXPECT_EQ(desk.hud_states().back(), (HudShown{"error", "command", "", c.hud, "", ""}));
        EXPECT_EQ(desk.cues.played.size(), 1u);
        EXPECT_EQ(desk.rows.size(), c.row_error.empty() ? 0u : 1u);
        if (!c.row_error.empty()) {
            EXPECT_EQ(desk.rows[0].status, "error");
            EXPECT_EQ(desk.rows[0].error, c.row_error);
            EXPECT_EQ(desk.rows[0].final_text, "");
        }
        EXPECT_EQ(desk.platform.received, "");
        EXPECT_EQ(desk.log.messages(), c.log);
    }
}

TEST(Command, EscWhileTheSelectionIsReadEndsTheRunThere) {
    CommandDesk desk;
    desk.select("你好");
    desk.platform.read_answer_time = 1h;  // its owner never finishes answering
    // The timer starts when the upload is done, so Esc falls well within the 2 seconds the read
    // may take. The wait has to watch the cancel flag; otherwise it would run to its limit and end
    // with the "too slow" error and a log line.
    desk.during_upload = [&] { desk.clock.after(500ms, [&] { desk.press_esc(); }); };
    desk.command();
    EXPECT_TRUE(desk.log.messages().empty());
    EXPECT_TRUE(desk.chat_requests.empty());
    EXPECT_TRUE(desk.rows.empty());
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_EQ(desk.hud_states().back().detail, "已取消");
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
}

TEST(Command, ALateCopyIsUndoneAndNothingIsInserted) {
    CommandDesk desk;
    // The read has already given up and found no selection when the copy arrives. Pasting the
    // answer now would overwrite text the model never saw, so the run refuses, asks the user to
    // try again, and removes the late copy from the clipboard.
    desk.select("你好", 700ms);  // lands while the model works
    desk.command();
    const std::string message = "读取选中文字太慢，为免盖掉选中的文字，这次没有输入，请再试一次";
    EXPECT_EQ(desk.hud_states().back(), (HudShown{"error", "command", "", message, "", ""}));
    EXPECT_EQ(desk.log.messages(), Lines{"[WARN] " + message});
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_TRUE(desk.rows.empty());
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
}

TEST(Command, ACancelledCommandWhoseLateCopyLandedGivesTheClipboardBack) {
    CommandDesk desk;
    desk.select("你好", 700ms);
    // Cancelling must not skip the clean-up: the late copy has replaced the user's clipboard and
    // still has to be undone. The HUD keeps the cancel notice instead of the message about the
    // slow selection.
    desk.during_chat = [&] { desk.press_esc(); };
    desk.command();
    EXPECT_EQ(desk.platform.board_text(Selection::clipboard), "用户的剪贴板");
    EXPECT_EQ(desk.platform.received, "");
    EXPECT_TRUE(desk.rows.empty());
    EXPECT_EQ(desk.hud_states().back().detail, "已取消");
}

}  // namespace
}  // namespace vornask
