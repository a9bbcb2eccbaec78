// The lists the pages keep of the program's own: the commands with the keys
// their arguments are read from, the commands a page sends to its own window
// and the themes it names there, the events the program sends to the pages,
// the key names of the hotkey grammar, the HUD's phases, the names of the
// settings' closed lists and the recording's modes. The file below
// holds them as the program's tables give them, and the pages' tests hold
// their lists against the same file (frontend/tests/program_lists.test.ts),
// so neither side can change a list without a test failing.
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "commands/dispatcher.h"
#include "core/page_event.h"
#include "dictation/hud_state.h"
#include "hotkey/grammar.h"
#include "platform/gtk/window_commands.h"
#include "settings/choices.h"

namespace vornask {
namespace {

constexpr const char* kListsFile = "frontend/tests/program_lists.json";

// The names of E's table, in its order.
template <NamedEnum E>
nlohmann::ordered_json names_of() {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const EnumName<E>& entry : enum_names(E{})) list.push_back(std::string(entry.name));
    return list;
}

nlohmann::ordered_json the_programs_lists() {
    auto keys = [](const std::vector<std::string_view>& from) {
        nlohmann::ordered_json list = nlohmann::ordered_json::array();
        for (std::string_view key : from) list.push_back(std::string(key));
        return list;
    };
    nlohmann::ordered_json lists;
    lists["commands"] = nlohmann::ordered_json::object();
    for (const CommandDef& def : command_table()) lists["commands"][std::string(def.name)] = keys(def.keys);
    lists["windowCommands"] = nlohmann::ordered_json::object();
    for (const auto& [name, read] : window_command_keys()) lists["windowCommands"][std::string(name)] = keys(read);
    lists["themes"] = names_of<WindowTheme>();
    lists["events"] = names_of<PageEvent>();
    lists["keyNames"] = nlohmann::ordered_json::array();
    for (unsigned vk = 0; vk < 256; ++vk)
        if (auto name = key_display_name(static_cast<std::uint16_t>(vk))) lists["keyNames"].push_back(std::string(*name));
    lists["hudPhases"] = nlohmann::ordered_json::array();
    for (const EnumName<HudPhase>& entry : kHudPhaseNames)
        lists["hudPhases"].push_back(std::string(hud_phase_name(entry.value)));
    lists["settingsChoices"] = {
        {"speechProvider", names_of<SpeechProvider>()}, {"speechProtocol", names_of<SpeechProtocol>()},
        {"llmProvider", names_of<LlmProvider>()},       {"insertMethod", names_of<InsertMethod>()},
        {"applyMode", names_of<ApplyMode>()},           {"rulePolish", names_of<RulePolish>()},
        {"ruleMethod", names_of<RuleMethod>()},
    };
    lists["recordingModes"] = names_of<RecordingMode>();
    return lists;
}

TEST(PageLists, TheSharedFileHoldsTheProgramsTables) {
    const char* source = std::getenv("VORNASK_SOURCE_DIR");
    ASSERT_TRUE(source) << "VORNASK_SOURCE_DIR names the source tree";
    std::ifstream in(std::string(source) + "/" + kListsFile);
    ASSERT_TRUE(in) << kListsFile;
    const nlohmann::ordered_json stored = nlohmann::ordered_json::parse(in, nullptr, false);
    const nlohmann::ordered_json tables = the_programs_lists();
    // Each list by its name first, each of the settings' lists by its own, so
    // that a failure says which one differs.
    auto kept = [&](const std::string& at) {
        const nlohmann::ordered_json::json_pointer pointer(at);
        return stored.contains(pointer) ? stored.at(pointer).dump() : "(none)";
    };
    for (const auto& [name, list] : tables.items()) {
        if (name != "settingsChoices") EXPECT_EQ(kept("/" + name), list.dump()) << "the list " << name;
        else
            for (const auto& [choice, names] : list.items())
                EXPECT_EQ(kept("/settingsChoices/" + choice), names.dump()) << "the settings' list " << choice;
    }
    EXPECT_EQ(stored, tables) << kListsFile << " does not hold the program's tables; as they stand it reads:\n"
                              << tables.dump(2) << "\n(and the pages' lists must then agree with it)";
}

}  // namespace
}  // namespace vornask
