#pragma once
// Utility::Translate: the device language mapped to the game's supported languages, and one
// GET to a web translation service. Never raises: a failure is logged and gives
// (false, nothing).
//
// The service is configured by the settings asset "Settings/TranslationSettings"
// (Resources): its HTTPS host (with an optional port), and, if the service wants one, a key
// and the request header that carries it. Nothing is built in; without a host the call logs
// one error. The key is sent only in its header and never reaches a log line, an exception
// text or a crash report (failure lines show the address without its query).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <boost/describe/enum.hpp>

#include "engine/Application.h"
#include "engine/Resources.h"
#include "runtime/Task.h"
#include "utility/Utility.h"

namespace ModuleRuntime {

// `auto_` is the language "auto" (the service detects it); `auto` itself is a C++ keyword.
enum class ESupportedLanguage { en = 0, zh_cn = 1, ja_jp = 2, vi_vn = 3, fr_fr = 4, ru_ru = 5, ko_kr = 6, auto_ = 7 };
BOOST_DESCRIBE_ENUM(ESupportedLanguage, en, zh_cn, ja_jp, vi_vn, fr_fr, ru_ru, ko_kr, auto_)

// The endpoint of the translation service.
class TranslationSettings : public Engine::ScriptableObject {
public:
    static constexpr std::string_view ResourcePath = "Settings/TranslationSettings";

    std::string host;          // "translate.example.org" or "host:port"; https only
    std::string apiKey;        // empty: no key is sent
    std::string apiKeyHeader;  // the header that carries the key
    MR_SETTINGS_FIELDS(TranslationSettings, host, apiKey, apiKeyHeader)
};

class Utility::Translate {
public:
    Translate() = delete;

    using Result = std::pair<bool, std::optional<std::string>>;

    static ESupportedLanguage ConvertLanguage(Engine::SystemLanguage language);
    // "zh-cn", "auto", ...: the name with '_' as '-', in lower case.
    static std::string LanguageCode(ESupportedLanguage language);

    static System::Threading::Tasks::Task<Result> TranslateByGoogle(std::string text, ESupportedLanguage to);
    static System::Threading::Tasks::Task<Result> TranslateByGoogle(std::string text, ESupportedLanguage from,
                                                                     ESupportedLanguage to);

    // Percent-encodes everything but the unreserved characters (A-Z a-z 0-9 - . _ ~).
    static std::string EscapeQueryValue(std::string_view value);
    // The translation: element 0 of every segment of element 0, joined. Raises
    // System::FormatException for any other shape.
    static std::string ParseReply(std::string_view body);
};

} // namespace ModuleRuntime
