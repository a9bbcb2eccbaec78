// Choosing the rule for the focused program, and the default rules' lists.
// (Every default value is pinned byte for byte by golden/defaults.json.)
#include <gtest/gtest.h>

#include "settings/settings.h"

namespace vornask {
namespace {

// The lists are compared by their beginning alone, so Linux names may be added at the end. The
// strings close with a comma and a blank, which means that at least the separator must follow the
// last Windows name.
TEST(DefaultRules, KeepTheWindowsNamesAndAddLinuxOnes) {
    auto rules = default_app_rules();
    ASSERT_EQ(rules.size(), 3u);
    const char* windows[] = {
        "WeChat.exe, Weixin.exe, QQ.exe, DingTalk.exe, Feishu.exe, Lark.exe, Telegram.exe, ",
        "OUTLOOK.EXE, olk.exe, WINWORD.EXE, wps.exe, Notion.exe, Obsidian.exe, ",
        "Code.exe, Cursor.exe, idea64.exe, pycharm64.exe, WindowsTerminal.exe, pwsh.exe, "
        "powershell.exe, cmd.exe, ",
    };
    for (int i = 0; i < 3; ++i) {
        // rfind with position 0 looks at the start only, so 0 means the list begins with these
        // names.
        EXPECT_EQ(rules[i].apps.rfind(windows[i], 0), 0u) << rules[i].apps;
        EXPECT_EQ(rules[i].polish.text(), "inherit");
        EXPECT_EQ(rules[i].method.text(), "inherit");
    }
}

struct MatchCase {
    const char* program;
    const char* rule;  // nullptr: no rule
};

class DefaultRuleMatch : public testing::TestWithParam<MatchCase> {};

TEST_P(DefaultRuleMatch, PicksTheRuleNamingTheProgram) {
    auto rules = default_app_rules();
    const AppRule* rule = match_app_rule(rules, GetParam().program);
    if (GetParam().rule == nullptr) {
        // The message is evaluated only on failure, when rule is not null, so reading its name is
        // valid.
        EXPECT_EQ(rule, nullptr) << rule->name;
    } else {
        ASSERT_NE(rule, nullptr);
        EXPECT_EQ(rule->name, GetParam().rule);
    }
}

// Case does not matter, and a whole piece of the list has to match: "wechat" finds a rule, while
// "chat" and "wechat.ex" do not. An empty program name finds none.
INSTANTIATE_TEST_SUITE_P(
    Table, DefaultRuleMatch,
    testing::Values(MatchCase{"WeChat.exe", "聊天"}, MatchCase{"wechat.EXE", "聊天"},
                    MatchCase{"wechat", "聊天"}, MatchCase{"telegram-desktop", "聊天"},
                    MatchCase{"OUTLOOK.EXE", "邮件与文档"}, MatchCase{"obsidian", "邮件与文档"},
                    MatchCase{"code", "编程与终端"}, MatchCase{"gnome-terminal-server", "编程与终端"},
                    MatchCase{"cmd.exe", "编程与终端"}, MatchCase{"", nullptr},
                    MatchCase{"firefox-esr", nullptr}, MatchCase{"wechat.ex", nullptr},
                    MatchCase{"chat", nullptr}));

TEST(MatchAppRule, SplitsAtEverySeparatorButSpaces) {
    // The first list uses a different separator after almost every name, full-width ones and line
    // breaks included.
    std::vector<AppRule> rules = {
        AppRule{"first", "a.exe；b.exe、c.exe，d.exe\ne.exe\rf.exe;g.exe, x y.exe", "", {}, {}},
        AppRule{"second", "\u3000H.EXE\u00a0, a.exe, y.exe", "", {}, {}},
    };
    // "a.exe" stands in both lists and must give "first", so the order of the rules decides.
    for (const char* program : {"a.exe", "b.exe", "c.exe", "d.exe", "e.exe", "f.exe", "g.exe",
                                "x y.exe"}) {
        const AppRule* rule = match_app_rule(rules, program);
        ASSERT_NE(rule, nullptr) << program;
        EXPECT_EQ(rule->name, "first") << program;
    }
    // Pieces are trimmed of Unicode white space; letters fold only in ASCII.
    ASSERT_NE(match_app_rule(rules, "h.exe"), nullptr);
    EXPECT_EQ(match_app_rule(rules, "h.exe")->name, "second");
    // The first list has this name only as the end of "x y.exe". A split at blanks would have
    // found it there.
    EXPECT_EQ(match_app_rule(rules, "y.exe")->name, "second");
    EXPECT_EQ(match_app_rule(rules, "x"), nullptr);
    EXPECT_EQ(match_app_rule({AppRule{"", "É.exe", "", {}, {}}}, "é.exe"), nullptr);
    // Between the commas there is only a blank, which is trimmed to nothing and must not match a
    // blank program name.
    EXPECT_EQ(match_app_rule({AppRule{"", ", ,", "", {}, {}}}, " "), nullptr);
}

}  // namespace
}  // namespace vornask
