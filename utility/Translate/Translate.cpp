/*
 * Picks a supported language for the device and fetches a translation with a single web request.
 * The coroutine loads and checks the settings, builds the address with LanguageCode and
 * EscapeQueryValue, awaits the send and passes a usable reply to ParseReply. ParseReply reports a
 * bad reply by throwing; the coroutine captures exceptions from the whole exchange, logs them
 * after the try block and returns the failed result.
 */
#include "utility/Translate/Translate.h"

#include <boost/describe/enum_to_string.hpp>
#include <nlohmann/json.hpp>

#include <cctype>

#include "core/Log/CommonLog.h"
#include "engine/Debug.h"
#include "engine/WebRequest.h"
#include "runtime/Exception.h"

namespace ModuleRuntime {

namespace {

using Log::CommonLog;
using Result = Utility::Translate::Result;

Result Failed() { return {false, std::nullopt}; }

// Host names, IP literals and a port: nothing that could add a path, a query or a user.
bool IsValidHost(std::string_view host) {
    if (host.empty()) return false;
    for (char c : host) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == ':' || c == '[' || c == ']';
        if (!ok) return false;
    }
    return true;
}

[[noreturn]] void BadShape() { throw System::FormatException("The translation reply does not have the expected shape."); }

} // namespace

ESupportedLanguage Utility::Translate::ConvertLanguage(Engine::SystemLanguage language) {
    using Engine::SystemLanguage;
    switch (language) {
    case SystemLanguage::Chinese:
    case SystemLanguage::ChineseSimplified:
        return ESupportedLanguage::zh_cn;
    case SystemLanguage::Japanese:
        return ESupportedLanguage::ja_jp;
    case SystemLanguage::Vietnamese:
        return ESupportedLanguage::vi_vn;
    case SystemLanguage::French:
        return ESupportedLanguage::fr_fr;
    case SystemLanguage::Russian:
        return ESupportedLanguage::ru_ru;
    case SystemLanguage::Korean:
        return ESupportedLanguage::ko_kr;
    // Languages not listed above, English among them, become en.
    default:
        return ESupportedLanguage::en;
    }
}

std::string Utility::Translate::LanguageCode(ESupportedLanguage language) {
    // Needs its own case: the general path below would turn the trailing underscore into a hyphen
    // and give "auto-".
    if (language == ESupportedLanguage::auto_) return "auto";
    // The nullptr is the fallback returned for a value that is no described enumerator; such a
    // value then reads as "en".
    const char* name = boost::describe::enum_to_string(language, nullptr);
    if (!name) return "en";
    std::string code(name);
    // The cast matters because std::tolower is undefined for negative char values.
    for (char& c : code) c = c == '_' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return code;
}

std::string Utility::Translate::EscapeQueryValue(std::string_view value) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    // In the worst case each byte becomes three characters, so the string does not grow again in
    // the loop.
    out.reserve(value.size() * 3);
    for (char ch : value) {
        // Unsigned, so that bytes of 0x80 and above give valid indexes into the hex digits.
        // Encoding goes byte by byte: a space becomes %20 and a UTF-8 "é" becomes %C3%A9.
        const auto c = static_cast<unsigned char>(ch);
        if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
            c == '_' || c == '~') {
            out.push_back(ch);
        } else {
            out.push_back('%');
            out.push_back(hex[c >> 4]);
            out.push_back(hex[c & 0xF]);
        }
    }
    return out;
}

std::string Utility::Translate::ParseReply(std::string_view body) {
    nlohmann::json reply;
    try {
        // Parser errors are rethrown as FormatException, so callers meet one exception type for
        // both bad JSON and a wrong shape.
        reply = nlohmann::json::parse(body);
    } catch (const nlohmann::json::exception& e) {
        throw System::FormatException(std::string("The translation reply is not JSON: ") + e.what());
    }
    // The order counts: element 0 is read only once the reply is known to be a non-empty array.
    if (!reply.is_array() || reply.empty() || !reply[0].is_array()) BadShape();
    std::string translation;
    // For [[["Hola ","Hello "],["mundo","world"]]] the result is "Hola mundo". One malformed
    // segment fails the whole reply instead of giving a partial text, while an empty segment list
    // gives an empty translation.
    for (const auto& segment : reply[0]) {
        if (!segment.is_array() || segment.empty() || !segment[0].is_string()) BadShape();
        translation += segment[0].get_ref<const std::string&>();
    }
    return translation;
}

System::Threading::Tasks::Task<Result> Utility::Translate::TranslateByGoogle(std::string text, ESupportedLanguage to) {
    return TranslateByGoogle(std::move(text), ESupportedLanguage::auto_, to);
}

// The text is taken by value so that the coroutine owns it while suspended.
System::Threading::Tasks::Task<Result> Utility::Translate::TranslateByGoogle(std::string text, ESupportedLanguage from,
                                                                              ESupportedLanguage to) {
    if (text.empty()) co_return Failed();
    std::exception_ptr failure;
    try {
        auto settings = Engine::Resources::Load<TranslationSettings>(TranslationSettings::ResourcePath);
        if (!settings || settings->host.empty()) {
            CommonLog::Error("The translation service has no host: set it in the settings asset " +
                             std::string(TranslationSettings::ResourcePath) + ".");
            co_return Failed();
        }
        if (!IsValidHost(settings->host)) {
            CommonLog::Error("The translation service host is not a host name with an optional port.");
            co_return Failed();
        }
        // Stops before any request is made, since a key without a header name could not be sent.
        if (!settings->apiKey.empty() && settings->apiKeyHeader.empty()) {
            CommonLog::Error("The translation service key is set without the header that carries it.");
            co_return Failed();
        }
        // Only the text needs escaping: the host has passed IsValidHost, and the language codes
        // hold just letters and hyphens.
        const std::string address = "https://" + settings->host + "/translate_a/single?client=gtx&sl=" +
                                    LanguageCode(from) + "&tl=" + LanguageCode(to) +
                                    "&dt=t&q=" + EscapeQueryValue(text);
        auto request = Engine::WebRequest::Get(address);
        if (!settings->apiKey.empty()) request->SetRequestHeader(settings->apiKeyHeader, settings->apiKey);
        auto send = request->SendWebRequest();
        co_await send;
        // A reply counts only when there is no error, the request is done and the body is not
        // empty. If ParseReply then throws, the handler below turns that into a failure too.
        if (request->error().empty() && request->isDone() && !request->text().empty()) {
            std::string translation = ParseReply(request->text());
            Engine::Debug::Log("Google translation " + translation + " success");
            co_return Result{true, std::move(translation)};
        }
        Engine::Debug::LogError("Google翻译 " + LanguageCode(to) + " 语言失败 :" + request->error() + " ");
        co_return Failed();
    } catch (...) {
        // Only stored here; the logging and the failed result follow once the handler has ended.
        failure = std::current_exception();
    }
    CommonLog::Error(failure);
    co_return Failed();
}

} // namespace ModuleRuntime
