/*
 * Checks what a history search returns: which rows match, in what order, how many, and with what
 * contents. The tests write rows with record_history into a database in memory and read them back
 * with query_history, newest first. The fixture gives each of its tests a fresh set of ten rows,
 * chosen so that a wildcard, a letter case or a program name treated wrongly changes the result.
 * The last tests cover the JSON made from entries and statistics.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "history/history_db.h"
#include "history_fixture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using testing::dictation;
using testing::final_texts;
using ::testing::ElementsAreArray;

class HistoryQuery : public ::testing::Test {
protected:
    void SetUp() override {
        // Oldest first, so the list (newest first) is this order reversed.
        const HistoryEntry rows[] = {
            dictation(1, "50% off"),
            dictation(2, "500 off"),
            dictation(3, "a_b"),
            dictation(4, "axb"),
            dictation(5, "a\\b"),
            dictation(6, "ab"),
            dictation(7, "", "Meeting notes"),
            dictation(8, "你好", "", "WeChat.exe"),
            dictation(9, "微信 hello", "", "code"),
            dictation(10, "plain", "", "Code"),
        };
        // The keep limit of 100 lies above the ten rows, so none is trimmed while they go in.
        for (const auto& row : rows) record_history(db, 100, row, events);
    }

    std::vector<std::string> search(std::string_view query,
                                    std::optional<std::vector<std::string>> apps = std::nullopt,
                                    std::uint32_t limit = 200) {
        auto rows = query_history(db, query, apps, limit);
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::string> texts;
        // Rows without a final text are named by their raw text.
        for (const auto& r : rows.value_or(std::vector<HistoryEntry>{}))
            texts.push_back(r.final_text.empty() ? r.raw_text : r.final_text);
        return texts;
    }

    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
};

TEST_F(HistoryQuery, SearchesTextLiterallyAndAppsWidenTheSearch) {
    using Apps = std::optional<std::vector<std::string>>;
    struct Case {
        const char* name;
        std::string query;
        Apps apps;
        std::vector<std::string> expected;
    };
    const std::vector<std::string> everything = {
        "plain", "微信 hello", "你好", "Meeting notes", "ab", "a\\b", "axb", "a_b", "500 off",
        "50% off"};
    // Read as LIKE patterns, "50%" would also find "500 off", and "a_b" would also find "axb" and
    // "a\b". An app list adds rows to those the text finds: "微信" finds one row by its text and
    // "你好" by its program. As "zzz" is in no row, what those cases return comes from the list
    // alone. Stored names are compared without regard to case but listed ones are not, so callers
    // must pass them in lower case: "code" finds "Code", while "WeChat.exe" finds nothing. An apps
    // value of {} means no list.
    const Case cases[] = {
        {"percent is literal", "50%", {}, {"50% off"}},
        {"a lone percent is literal", "%", {}, {"50% off"}},
        {"underscore is literal", "a_b", {}, {"a_b"}},
        {"a lone underscore is literal", "_", {}, {"a_b"}},
        {"backslash is literal", "a\\b", {}, {"a\\b"}},
        {"blanks around the query are trimmed", " \t\u3000\u00a0ab\u00a0 ", {}, {"ab"}},
        {"ascii case is ignored, raw text searched", "MEETING", {}, {"Meeting notes"}},
        {"program name searched", "wechat", {}, {"你好"}},
        {"empty query matches every row", "", {}, everything},
        {"blank query matches every row", " \u3000 ", {}, everything},
        {"no match", "zzz", {}, {}},
        {"app list widens a search", "微信", Apps{{"wechat.exe"}}, {"微信 hello", "你好"}},
        {"app list matches any stored case", "zzz", Apps{{"code"}}, {"plain", "微信 hello"}},
        {"app list is compared as received", "zzz", Apps{{"WeChat.exe"}}, {}},
        {"app list never narrows", "", Apps{{"code"}}, everything},
        {"empty app list", "ab", Apps{std::vector<std::string>{}}, {"ab"}},
        {"app names are data, not JSON", "zzz", Apps{{"\"]' OR 1=1 --"}}, {}},
    };
    for (const auto& c : cases)
        EXPECT_THAT(search(c.query, c.apps), ElementsAreArray(c.expected)) << c.name;
}

TEST_F(HistoryQuery, LimitTakesTheNewestRows) {
    EXPECT_THAT(search("", std::nullopt, 3), ElementsAreArray({"plain", "微信 hello", "你好"}));
    // Zero asks for no rows; it does not lift the limit.
    EXPECT_THAT(search("", std::nullopt, 0), ::testing::IsEmpty());
    // "WeChat.exe" holds an "a": program names are searched too.
    EXPECT_THAT(search("a", std::nullopt, 2), ElementsAreArray({"plain", "你好"}));
}

TEST(HistoryQueryLimit, EmptyQueryWithLimit20ReturnsThe20Newest) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    for (int i = 1; i <= 30; ++i) record_history(db, 100, dictation(i, "row " + std::to_string(i)), events);

    auto rows = query_history(db, "", std::nullopt, 20);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 20u);
    EXPECT_EQ(rows->front().final_text, "row 30");
    EXPECT_EQ(rows->back().final_text, "row 11");
    // Strictly falling ids also rule out a row returned twice.
    for (std::size_t i = 1; i < rows->size(); ++i) EXPECT_GT((*rows)[i - 1].id, (*rows)[i].id);
}

TEST(HistoryQueryRows, ReturnEveryFieldAsRecorded) {
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    HistoryEntry e{0, 1'700'000'000'123, "command", "code", "原文", "改写后", "选中的",
                   1500, 250, 750, "fallback", "润色超时"};
    record_history(db, 20, e, events);

    auto rows = query_history(db, "", std::nullopt, 20);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    EXPECT_GT((*rows)[0].id, 0);
    // The database assigns the id, so the 0 given above is replaced before the entries are
    // compared whole. The other fields all differ in value, so two swapped columns would show.
    e.id = (*rows)[0].id;
    EXPECT_EQ((*rows)[0], e);
}

TEST(HistoryQueryRows, TextsThatAreNotUtf8ComeBackReadable) {
    // Program names are file names, which Linux allows to be any bytes.
    HistoryDb db = open_memory_history_db();
    RecordingEventSink events;
    record_history(db, 20, dictation(1, "hi", "", "ed\xff" "it"), events);

    auto rows = query_history(db, "", std::nullopt, 20);
    ASSERT_TRUE(rows) << rows.error();
    ASSERT_EQ(rows->size(), 1u);
    // The byte ff cannot occur in UTF-8 and comes back as U+FFFD, the three bytes ef bf bd.
    EXPECT_EQ((*rows)[0].app_exe, "ed\xEF\xBF\xBDit");
    nlohmann::ordered_json json = *rows;
    // With its default settings dump throws on a string that is not valid UTF-8, so one such
    // program name would otherwise spoil the JSON of the whole list.
    EXPECT_NO_THROW((void)json.dump());
}

TEST(HistoryJson, KeysAreInTheOrderThePagesRead) {
    HistoryEntry e{7, 1'700'000'000'123, "dictation", "code", "raw", "final", "",
                   1500, 250, 750, "ok", ""};
    nlohmann::ordered_json json = e;
    // Comparing the dumped text checks the key order too, which ordered_json keeps as inserted
    // where plain json would sort it. Empty texts still get their key.
    EXPECT_EQ(json.dump(),
              R"({"id":7,"createdAt":1700000000123,"mode":"dictation","appExe":"code",)"
              R"("rawText":"raw","finalText":"final","selection":"","audioMs":1500,)"
              R"("sttMs":250,"llmMs":750,"status":"ok","error":""})");
    nlohmann::ordered_json stats = HistoryStats{3, 42, 9000};
    EXPECT_EQ(stats.dump(), R"({"count":3,"chars":42,"audioMs":9000})");
}

}  // namespace
}  // namespace vornask
