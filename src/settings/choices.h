#pragma once
// The closed lists of the settings, each an enum with its one table of the
// names the file and the pages write, and the setting type that keeps a text
// of no name and says what such a text acts as.
#include <cstdint>
#include <span>

#include "core/enum_names.h"
#include "settings/choice.h"

namespace vornask {

// Who recognises the speech: the account's own service, or the channel of
// `stt.channels` under the provider's key. `other` is a key that is no
// preset's: its channel has no preset address or model, never streams, and
// is named as a custom one in messages.
enum class SpeechProvider : std::uint8_t { builtin, siliconflow, groq, openai, custom, other };
inline constexpr EnumName<SpeechProvider> kSpeechProviderNames[] = {
    {SpeechProvider::builtin, "builtin"}, {SpeechProvider::siliconflow, "siliconflow"},
    {SpeechProvider::groq, "groq"},       {SpeechProvider::openai, "openai"},
    {SpeechProvider::custom, "custom"},
};
constexpr std::span<const EnumName<SpeechProvider>> enum_names(SpeechProvider) {
    return kSpeechProviderNames;
}
// The text of an `other` provider is the key of its channel.
using SpeechProviderChoice = Choice<SpeechProvider, SpeechProvider::other>;

// How the speech travels: streamed while recording, or uploaded at the end.
enum class SpeechProtocol : std::uint8_t { stream, http };
inline constexpr EnumName<SpeechProtocol> kSpeechProtocolNames[] = {
    {SpeechProtocol::stream, "stream"},
    {SpeechProtocol::http, "http"},
};
constexpr std::span<const EnumName<SpeechProtocol>> enum_names(SpeechProtocol) {
    return kSpeechProtocolNames;
}
// Anything but "stream" uploads; a channel's empty text is the provider's own
// default, which is an upload too.
using SpeechProtocolChoice = Choice<SpeechProtocol, SpeechProtocol::http>;

enum class LlmProvider : std::uint8_t { builtin, custom };
inline constexpr EnumName<LlmProvider> kLlmProviderNames[] = {
    {LlmProvider::builtin, "builtin"},
    {LlmProvider::custom, "custom"},
};
constexpr std::span<const EnumName<LlmProvider>> enum_names(LlmProvider) { return kLlmProviderNames; }
// Anything but "builtin" is the custom endpoint. The empty text is also how
// a file without the key reads, for the start-up migration to settle.
using LlmProviderChoice = Choice<LlmProvider, LlmProvider::custom>;

enum class InsertMethod : std::uint8_t { paste, type };
inline constexpr EnumName<InsertMethod> kInsertMethodNames[] = {
    {InsertMethod::paste, "paste"},
    {InsertMethod::type, "type"},
};
constexpr std::span<const EnumName<InsertMethod>> enum_names(InsertMethod) { return kInsertMethodNames; }
// Anything but "type" pastes.
using InsertMethodChoice = Choice<InsertMethod, InsertMethod::paste>;

// Whether a finished text goes in at once or is offered for review first.
enum class ApplyMode : std::uint8_t { automatic, confirm };
inline constexpr EnumName<ApplyMode> kApplyModeNames[] = {
    {ApplyMode::automatic, "auto"},
    {ApplyMode::confirm, "confirm"},
};
constexpr std::span<const EnumName<ApplyMode>> enum_names(ApplyMode) { return kApplyModeNames; }
// Anything but "confirm" goes in at once.
using ApplyModeChoice = Choice<ApplyMode, ApplyMode::automatic>;

// A rule's word on polishing: follow `llm.enabled`, always, or never.
enum class RulePolish : std::uint8_t { inherit, on, off };
inline constexpr EnumName<RulePolish> kRulePolishNames[] = {
    {RulePolish::inherit, "inherit"},
    {RulePolish::on, "on"},
    {RulePolish::off, "off"},
};
constexpr std::span<const EnumName<RulePolish>> enum_names(RulePolish) { return kRulePolishNames; }
using RulePolishChoice = Choice<RulePolish, RulePolish::inherit>;

// A rule's insertion method, or `insert.method`'s.
enum class RuleMethod : std::uint8_t { inherit, paste, type };
inline constexpr EnumName<RuleMethod> kRuleMethodNames[] = {
    {RuleMethod::inherit, "inherit"},
    {RuleMethod::paste, "paste"},
    {RuleMethod::type, "type"},
};
constexpr std::span<const EnumName<RuleMethod>> enum_names(RuleMethod) { return kRuleMethodNames; }
using RuleMethodChoice = Choice<RuleMethod, RuleMethod::inherit>;

// Each table held to its enum (enum_names.h): a case for every value, true
// for the values the table names.
static_assert(enum_names_complete<SpeechProvider>([](SpeechProvider provider) {
    switch (provider) {
        case SpeechProvider::builtin:
        case SpeechProvider::siliconflow:
        case SpeechProvider::groq:
        case SpeechProvider::openai:
        case SpeechProvider::custom: return true;
        case SpeechProvider::other: return false;  // named by its channel's key
    }
    return false;
}));
static_assert(enum_names_complete<SpeechProtocol>([](SpeechProtocol protocol) {
    switch (protocol) {
        case SpeechProtocol::stream:
        case SpeechProtocol::http: return true;
    }
    return false;
}));
static_assert(enum_names_complete<LlmProvider>([](LlmProvider provider) {
    switch (provider) {
        case LlmProvider::builtin:
        case LlmProvider::custom: return true;
    }
    return false;
}));
static_assert(enum_names_complete<InsertMethod>([](InsertMethod method) {
    switch (method) {
        case InsertMethod::paste:
        case InsertMethod::type: return true;
    }
    return false;
}));
static_assert(enum_names_complete<ApplyMode>([](ApplyMode mode) {
    switch (mode) {
        case ApplyMode::automatic:
        case ApplyMode::confirm: return true;
    }
    return false;
}));
static_assert(enum_names_complete<RulePolish>([](RulePolish polish) {
    switch (polish) {
        case RulePolish::inherit:
        case RulePolish::on:
        case RulePolish::off: return true;
    }
    return false;
}));
static_assert(enum_names_complete<RuleMethod>([](RuleMethod method) {
    switch (method) {
        case RuleMethod::inherit:
        case RuleMethod::paste:
        case RuleMethod::type: return true;
    }
    return false;
}));

}  // namespace vornask
