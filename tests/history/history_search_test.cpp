// The search answers through indexes; these tests hold it to the plain rule,
// the list statement run over the whole table, on rows chosen to trip an
// index (case outside ASCII, wildcards, quotes, short texts, bytes that are
// not UTF-8, a NUL), and check that the indexes follow every change to the
// table, whoever makes it.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "core/text.h"
#include "history/history_db.h"
#include "history/search_index.h"
#include "history_fixture.h"
#include "support/recording_event_sink.h"

namespace vornask {
namespace {

using testing::dictation;
using testing::TempDir;
using Apps = std::optional<std::vector<std::string>>;

// The list statement as it reads every row: the reference answer.
constexpr const char* kReferenceList =
    "SELECT id FROM history "
    "WHERE ?1 = '%%' OR final_text LIKE ?1 ESCAPE '\\' OR raw_text LIKE ?1 ESCAPE '\\' "
    "OR app_exe LIKE ?1 ESCAPE '\\' OR lower(app_exe) IN (SELECT value FROM json_each(?3)) "
    "ORDER BY id DESC LIMIT ?2";

// The index's own phrase lookup, to hold its content to the rule: ids, newest
// first, of the rows whose columns contain ?1 once LIKE's case folding is
// applied.
constexpr const char* kTrigramCandidates =
    "SELECT rowid FROM history_trigrams "
    "WHERE history_trigrams MATCH '\"' || replace(lower(?1), '\"', '\"\"') || '\"' "
    "ORDER BY rowid DESC";

// Today's schema, as a file written before the search indexes existed has it.
constexpr const char* kSchemaWithoutIndexes =
    "PRAGMA journal_mode = WAL;\n"
    "CREATE TABLE history (id INTEGER PRIMARY KEY AUTOINCREMENT, created_at INTEGER NOT NULL, "
    "mode TEXT NOT NULL, app_exe TEXT NOT NULL DEFAULT '', raw_text TEXT NOT NULL DEFAULT '', "
    "final_text TEXT NOT NULL DEFAULT '', selection TEXT NOT NULL DEFAULT '', "
    "audio_ms INTEGER NOT NULL DEFAULT 0, stt_ms INTEGER NOT NULL DEFAULT 0, "
    "llm_ms INTEGER NOT NULL DEFAULT 0, status TEXT NOT NULL, error TEXT NOT NULL DEFAULT '');\n"
    "CREATE INDEX history_created ON history(created_at DESC);\n"
    "CREATE TABLE stats (created_at INTEGER NOT NULL, chars INTEGER NOT NULL, "
    "audio_ms INTEGER NOT NULL);\n"
    "CREATE INDEX stats_created ON stats(created_at);\n";

struct Row {
    std::string final_text, raw_text, app_exe;
};

const std::vector<Row>& tricky_rows() {
    static const std::vector<Row> rows = {
        {"50% off", "500 off", "WeChat.exe"},
        {"a_b", "axb", "code"},
        {"a\\b", "ab", "Code"},
        {"Meeting Notes", "MEETING", "firefox-esr"},
        {"你好世界", "世界", "微信"},
        {"界", "x", ""},
        {"Straße ÄÖÜ", "straße äöü", "libreoffice"},
        {"say \"hi\" now", "tab\there", "gnome-terminal-server"},
        {"°C temp", "a·b", "ed\xff" "it"},
        {"NEAR(a b) OR c*", "- AND ^x", "\xc3(x"},
        {"emoji 😀 ok", "ſ long s", "fire\x80" "fox"},
        {"K kelvin", "İstanbul", "a\xe4\xb8"},
        {std::string("nul\0tail", 8), "zz", std::string("q\0r", 3)},
        {"", "原始 RAW", "WINWORD.EXE"},
        {"a", "", "ab"},
        {"same Text 同", "same Text 同", "code"},
    };
    return rows;
}

// Every piece of one to four characters of the stored texts, in their own case
// and with ASCII case swapped, and the queries that are hard on an index.
std::vector<std::string> tricky_queries() {
    std::set<std::string> queries = {
        "", "   ", "%", "_", "\\", "\"", "\"\"", "*", "AND", "OR", "NEAR(", "-", "^",
        " ab ", "\u3000世界\u3000", "ÄÖÜ", "äöü", "STRASSE", "s", "S", "k", "K", "°", "·",
        "\xc2\x80", "\xef\xbf\xbd", "ed\xff", "\xff", "\xe4\xb8", "a\tb", "\t", "after", "tail",
        "nul", "r", "q", "50%", "a_b", "a\\b", "没有这句话", "龘", "会议"};
    for (const Row& row : tricky_rows()) {
        for (const std::string& text : {row.final_text, row.raw_text, row.app_exe}) {
            std::string readable = decode_utf8_lossy(text);
            std::vector<std::size_t> starts;
            for (std::size_t i = 0; i < readable.size(); ++i)
                if ((static_cast<unsigned char>(readable[i]) & 0xC0) != 0x80) starts.push_back(i);
            starts.push_back(readable.size());
            for (std::size_t a = 0; a + 1 < starts.size(); ++a)
                for (std::size_t n = 1; n <= 4 && a + n < starts.size(); ++n) {
                    std::string piece = readable.substr(starts[a], starts[a + n] - starts[a]);
                    queries.insert(piece);
                    std::string swapped = piece;
                    for (char& c : swapped)
                        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
                        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
                    queries.insert(swapped);
                }
        }
    }
    return {queries.begin(), queries.end()};
}

class HistorySearch : public ::testing::Test {
protected:
    void SetUp() override {
        auto opened = open_history_db(path);
        ASSERT_TRUE(opened) << opened.error();
        db.emplace(std::move(*opened));
    }

    void record_rows(const std::vector<Row>& rows, std::uint32_t limit = 1000) {
        std::int64_t t = 1'700'000'000'000;
        for (const Row& r : rows) {
            HistoryEntry e = dictation(++t, r.final_text, r.raw_text, r.app_exe);
            e.raw_text = r.raw_text;  // may be empty on purpose
            record_history(*db, limit, e, events);
        }
    }

    std::vector<std::int64_t> searched(const std::string& query, const Apps& apps,
                                       std::uint32_t limit) {
        auto rows = query_history(*db, query, apps, limit);
        EXPECT_TRUE(rows) << rows.error();
        std::vector<std::int64_t> ids;
        for (const auto& r : rows.value_or(std::vector<HistoryEntry>{})) ids.push_back(r.id);
        return ids;
    }

    // The reference through a connection of its own, as the old search ran it.
    std::vector<std::int64_t> reference(const std::string& query, const Apps& apps,
                                        std::uint32_t limit) {
        std::string pattern = "%";
        for (char c : trim(query)) {
            if (c == '\\' || c == '%' || c == '_') pattern += '\\';
            pattern += c;
        }
        pattern += '%';
        nlohmann::json names = nlohmann::json::array();
        if (apps)
            for (const auto& n : *apps) names.push_back(n);
        if (!reference_list) {
            auto conn = sqlite::Connection::open(path);
            EXPECT_TRUE(conn) << conn.error().message;
            reference_conn = std::move(*conn);
            auto prepared = reference_conn.prepare(kReferenceList);
            EXPECT_TRUE(prepared) << prepared.error().message;
            reference_list = std::move(*prepared);
        }
        auto& stmt = reference_list;
        stmt->reset();
        EXPECT_TRUE(stmt->bind(1, pattern));
        EXPECT_TRUE(stmt->bind(2, std::int64_t{limit}));
        EXPECT_TRUE(stmt->bind(3, names.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)));
        std::vector<std::int64_t> ids;
        while (stmt->step().value_or(false)) ids.push_back(stmt->column_int64(0));
        return ids;
    }

    // The index itself names exactly the matching rows: nothing missed, and
    // nothing left behind by a change, which would only cost time.
    void expect_index_exact(const std::vector<std::string>& queries) {
        for (const auto& q : queries) {
            auto stmt = reference_conn.prepare(char_count(q) >= 3 ? kTrigramCandidates
                                                                  : kGramCandidates);
            ASSERT_TRUE(stmt) << stmt.error().message;
            ASSERT_TRUE(stmt->bind(1, q));
            std::vector<std::int64_t> ids;
            while (stmt->step().value_or(false)) ids.push_back(stmt->column_int64(0));
            EXPECT_EQ(ids, reference(q, std::nullopt, 100000)) << "index for " << q;
        }
    }

    void expect_same_as_reference(const std::vector<std::string>& queries, const Apps& apps,
                                  std::uint32_t limit) {
        for (const auto& q : queries)
            EXPECT_EQ(searched(q, apps, limit), reference(q, apps, limit))
                << "query " << debug_quoted(q) << " limit " << limit
                << (apps ? " with a program list" : "");
    }

    TempDir dir;
    std::string path = dir.file("history.db");
    std::optional<HistoryDb> db;
    RecordingEventSink events;
    sqlite::Connection reference_conn;
    std::optional<sqlite::Statement> reference_list;  // finalised before its connection
};

TEST_F(HistorySearch, AnswersAsTheWholeTableScanOverTrickyQueries) {
    record_rows(tricky_rows());
    expect_same_as_reference(tricky_queries(), std::nullopt, 200);
    expect_same_as_reference(tricky_queries(), std::nullopt, 2);

    const std::vector<std::string> few = {"", "a", "ab", "xyz", "界", "世界", "ÄÖÜ", "%", "o"};
    const Apps lists[] = {Apps{std::vector<std::string>{}},
                          Apps{{"code"}},
                          Apps{{"wechat.exe", "code", "code"}},
                          Apps{{"WeChat.exe"}},
                          Apps{{"微信"}},
                          Apps{{"ed\xff" "it"}},
                          Apps{{""}}};
    for (const auto& apps : lists)
        for (std::uint32_t limit : {0u, 1u, 3u, 200u}) expect_same_as_reference(few, apps, limit);
}

TEST_F(HistorySearch, AFileWithoutIndexesOpensUnchangedAndIsIndexed) {
    db.reset();
    std::filesystem::remove(path);
    testing::execute_on_file(path, kSchemaWithoutIndexes);
    std::string inserts;
    for (int i = 0; i < 10; ++i)
        inserts += "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, status) "
                   "VALUES (" + std::to_string(i) + ", 'dictation', 'Code', 'raw " +
                   std::to_string(i) + "', 'Hello 世界 " + std::to_string(i) + "', 'ok');\n";
    testing::execute_on_file(path, inserts);
    std::vector<std::int64_t> before = reference("", std::nullopt, 1000);

    auto opened = open_history_db(path);
    ASSERT_TRUE(opened) << opened.error();
    db.emplace(std::move(*opened));

    EXPECT_EQ(searched("", std::nullopt, 1000), before) << "every row is still there";
    expect_same_as_reference({"hello", "世界 2", "界", "RAW 1", "o", "zz"}, std::nullopt, 1000);
    expect_same_as_reference({"nothing"}, Apps{{"code"}}, 1000);

    // A half-made index (here, a trigger lost) is made again whole.
    testing::execute_on_file(path, "DROP TRIGGER history_index_insert;");
    db.reset();
    opened = open_history_db(path);
    ASSERT_TRUE(opened) << opened.error();
    db.emplace(std::move(*opened));
    record_rows({{"after reopening", "", ""}});
    expect_same_as_reference({"reopening", "后", "re", "hello"}, std::nullopt, 1000);
}

TEST_F(HistorySearch, IndexesFollowEveryChangeWhoeverMakesIt) {
    record_rows(tricky_rows());
    auto ids = reference("", std::nullopt, 1000);
    ASSERT_EQ(ids.size(), tricky_rows().size());
    const std::vector<std::string> probes = {"你好世", "界", "世界", "meeting", "a", "ab", "x",
                                             "zz", "code", "wechat", "新的", "新的一行", "同",
                                             "text", "notes"};
    struct Step {
        const char* name;
        std::function<void()> change;
    };
    const Step steps[] = {
        {"delete one", [&] { ASSERT_TRUE(delete_history(*db, ids[3])); }},
        {"another program inserts",
         [&] {
             testing::execute_on_file(
                 path,
                 "INSERT INTO history (created_at, mode, app_exe, raw_text, final_text, status) "
                 "VALUES (9, 'dictation', 'Code', '新的一行', 'brand new', 'ok');");
         }},
        {"another program deletes",
         [&] { testing::execute_on_file(path, "DELETE FROM history WHERE final_text = '界';"); }},
        {"another program edits",
         [&] {
             testing::execute_on_file(
                 path, "UPDATE history SET final_text = 'meeting moved', app_exe = 'x' "
                       "WHERE raw_text = '世界';");
         }},
        {"another program makes the final text the raw one",
         [&] {
             testing::execute_on_file(
                 path, "UPDATE history SET final_text = raw_text WHERE raw_text = 'MEETING';"
                       "UPDATE history SET raw_text = 'tExt' WHERE raw_text = 'same Text 同';");
         }},
        {"prune", [&] { ASSERT_TRUE(prune_history(*db, 6)); }},
        {"record", [&] { record_rows({{"新的 zz", "", "wechat"}}, 6); }},
        {"clear", [&] { ASSERT_TRUE(clear_history(*db)); }},
        {"record after clearing", [&] { record_rows({{"你好世界", "a", "code"}}, 6); }},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        expect_same_as_reference(probes, std::nullopt, 1000);
        expect_same_as_reference({"新的"}, Apps{{"code"}}, 1000);
        expect_index_exact(probes);
    }
}

// A query of many pieces takes its candidates from some of its pieces,
// found anywhere in a row; the row check holds them to the rule, so
// a row holding every piece of the query but not the query is no answer.
TEST_F(HistorySearch, LongQueriesAnswerAsTheWholeTableScan) {
    const std::string sentence =
        "The quick Brown fox jumps over the lazy dog, 会议纪要已经发到群里了, 50% off \"now\"";
    record_rows({{sentence, "", "code"},
                 {"brown fox x jumps over", "", "wechat"},
                 {"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab", "", "x"},
                 {"会议纪要 纪要已经发到 群里了", "", "code"}});
    std::vector<std::string> queries = {"brown fox jumps", "BROWN FOX JUMPS", "x jumps over",
                                        std::string(40, 'a'), std::string(40, 'a') + "b",
                                        std::string(43, 'a'), "会议纪要已经发到群里了",
                                        "纪要已经发到", sentence, sentence + " ", sentence + "!"};
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < sentence.size(); ++i)
        if ((static_cast<unsigned char>(sentence[i]) & 0xC0) != 0x80) starts.push_back(i);
    starts.push_back(sentence.size());
    for (std::size_t a = 0; a + 1 < starts.size(); a += 5)
        for (std::size_t n : {3, 5, 12, 33, 34, 35, 50})
            if (a + n < starts.size()) {
                std::string piece = sentence.substr(starts[a], starts[a + n] - starts[a]);
                queries.push_back(piece);
                queries.push_back(ascii_lower(piece));
            }
    expect_same_as_reference(queries, std::nullopt, 200);
    expect_same_as_reference({"brown fox jumps", "会议纪要已经发到群里了", "quick Brown"},
                             Apps{{"wechat"}}, 200);
}

// Long runs of one character give every candidate row each piece of the
// query many times over, with the query itself at the end of a row, cut
// short inside a row, or not there at all.
TEST_F(HistorySearch, RepetitiveRowsAnswerAsTheWholeTableScan) {
    auto ha = [](int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += "哈";
        return out;
    };
    record_rows({{ha(300), "", "code"},
                 {ha(100) + "啊" + ha(200), "", "code"},
                 {ha(300) + "啊", ha(40), "wechat"},
                 {std::string(300, 'a') + "B", "", "x"},
                 {"哈哈大笑", "", ""}});
    const std::vector<std::string> queries = {
        ha(120) + "啊", ha(100) + "啊", ha(99) + "啊" + ha(1), ha(300), ha(301), ha(40),
        ha(150) + "啊" + ha(150), std::string(120, 'A') + "b", std::string(301, 'a'),
        // Through the whole table: a NUL (the text must end with what comes
        // before it) and a byte that is not UTF-8.
        ha(50) + std::string(1, '\0'), ha(50) + "啊" + std::string(1, '\0'), ha(50) + "\xff"};
    expect_same_as_reference(queries, std::nullopt, 200);
    expect_same_as_reference(queries, Apps{{"wechat"}}, 2);
}

// SQLite's LIKE refuses a pattern over 50,000 bytes ("LIKE or GLOB pattern
// too complex"); the search finds the rows that hold such a query.
TEST_F(HistorySearch, AQueryOver50000BytesFindsTheRowsHoldingIt) {
    std::string long_text;
    for (int i = 0; i < 10'000; ++i) long_text += "会议";  // 60,000 bytes
    record_rows({{"前言" + long_text + "后记", "", "code"}, {"short", "", "wechat"}});
    EXPECT_EQ(searched(long_text, std::nullopt, 200), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(searched(long_text + "后", std::nullopt, 200), (std::vector<std::int64_t>{1}));
    EXPECT_EQ(searched(long_text + "前", std::nullopt, 200), (std::vector<std::int64_t>{}));
    EXPECT_EQ(searched(long_text, Apps{{"wechat"}}, 200), (std::vector<std::int64_t>{2, 1}));
    // The same through the whole table: a NUL first matches every text, a
    // byte that is not UTF-8 after it matches none.
    EXPECT_EQ(searched(std::string(1, '\0') + long_text, std::nullopt, 200),
              (std::vector<std::int64_t>{2, 1}));
    EXPECT_EQ(searched(long_text + "\xff", Apps{{"wechat"}}, 200), (std::vector<std::int64_t>{2}));
}

// Only a text with as many bytes as the query has characters can hold it; the
// bound kept for that follows every change, whoever makes it, and a file
// written before the bound existed gets it from its rows.
TEST_F(HistorySearch, AQueryLongerThanEveryTextMatchesOnlyThroughTheProgramList) {
    record_rows({{"short", "", "code"}, {std::string(300, 'a'), "", "wechat"}});
    EXPECT_EQ(searched(std::string(300, 'a'), std::nullopt, 200), (std::vector<std::int64_t>{2}));
    EXPECT_EQ(searched(std::string(301, 'a'), std::nullopt, 200), (std::vector<std::int64_t>{}));

    // Too long for LIKE itself: the rule's own statement fails on it, while
    // the answer is plain, no text can hold it.
    const std::string huge(100'000, 'a');
    const std::string percent(1 << 20, '%');
    for (const std::string* q : {&huge, &percent}) {
        EXPECT_EQ(searched(*q, std::nullopt, 200), (std::vector<std::int64_t>{}));
        EXPECT_EQ(searched(*q, Apps{{"code"}}, 200), (std::vector<std::int64_t>{1}));
        EXPECT_EQ(searched(*q, Apps{{"code", "wechat"}}, 1), (std::vector<std::int64_t>{2}));
    }

    const std::string outside(2000, 'b');
    struct Step {
        const char* name;
        std::function<void()> change;
        std::string longest;  // a text as long as the longest one
    };
    const Step steps[] = {
        {"another program inserts",
         [&] {
             testing::execute_on_file(
                 path, "INSERT INTO history (created_at, mode, app_exe, final_text, status) "
                       "VALUES (9, 'dictation', 'x', '" + outside + "', 'ok');");
         },
         outside},
        {"another program edits",
         [&] {
             testing::execute_on_file(
                 path, "UPDATE history SET raw_text = '" + outside + "c' WHERE id = 1;");
         },
         outside + "c"},
        {"a file from before the bound",
         [&] {
             db.reset();
             testing::execute_on_file(path,
                                      "DROP TRIGGER history_longest_insert;"
                                      "DROP TABLE history_longest;");
             auto opened = open_history_db(path);
             ASSERT_TRUE(opened) << opened.error();
             db.emplace(std::move(*opened));
         },
         outside + "c"},
        {"the longest row deleted", [&] { ASSERT_TRUE(delete_history(*db, 1)); }, outside},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(searched(step.longest, std::nullopt, 200), reference(step.longest, std::nullopt, 200));
        EXPECT_FALSE(searched(step.longest, std::nullopt, 200).empty());
        EXPECT_EQ(searched(step.longest + "d", std::nullopt, 200), (std::vector<std::int64_t>{}));
    }
    ASSERT_TRUE(clear_history(*db));
    record_rows({{"ab", "", ""}});
    EXPECT_EQ(searched("ab", std::nullopt, 200), (std::vector<std::int64_t>{4}));
    EXPECT_EQ(searched("abc", std::nullopt, 200), (std::vector<std::int64_t>{}));
}

TEST_F(HistorySearch, TrimKeepsTheNewestRowsAfterOutsideChanges) {
    record_rows({{"1", "", ""}, {"2", "", ""}, {"3", "", ""}});
    testing::execute_on_file(
        path,
        "INSERT INTO history (created_at, mode, final_text, status) VALUES (4, 'dictation', '4', "
        "'ok'), (5, 'dictation', '5', 'ok');\n"
        "DELETE FROM history WHERE final_text = '2';");
    struct Case {
        std::uint32_t limit;
        std::uint64_t deleted;
        std::vector<std::string> kept;
    };
    const Case cases[] = {{5, 0, {"5", "4", "3", "1"}},
                          {3, 1, {"5", "4", "3"}},
                          {1, 2, {"5"}},
                          {0, 1, {}}};
    for (const auto& c : cases) {
        auto pruned = prune_history(*db, c.limit);
        ASSERT_TRUE(pruned) << pruned.error();
        EXPECT_EQ(*pruned, c.deleted) << "limit " << c.limit;
        auto rows = query_history(*db, "", std::nullopt, 100);
        ASSERT_TRUE(rows);
        EXPECT_EQ(testing::final_texts(*rows), c.kept) << "limit " << c.limit;
    }
    // Recording after clearing counts from nothing again.
    ASSERT_TRUE(clear_history(*db));
    record_rows({{"6", "", ""}, {"7", "", ""}, {"8", "", ""}}, 2);
    auto rows = query_history(*db, "", std::nullopt, 100);
    ASSERT_TRUE(rows);
    EXPECT_EQ(testing::final_texts(*rows), (std::vector<std::string>{"8", "7"}));
}

}  // namespace
}  // namespace vornask
