/*
 * Translates a table of keyed strings into several languages and writes one JSON text file per
 * language. StartTranslate joins the source values into one text, a line each, and records their
 * keys in the same order; Translate then takes the target languages one after another. Each goes
 * first to the signed service, in a blocking request, and falls back to the public one, polled
 * once per frame, when the first gives no usable reply. Results are matched to keys purely by
 * position, so both paths compare the counts before writing. Codes still in languageName at the
 * end are logged as untranslated.
 */
#include "diagnostics/DebugTool/TranslateLanguageTool.h"

#include <curl/curl.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>

#include <nlohmann/json.hpp>

#include "diagnostics/HalvinTool/BriskoTool.h"
#include "engine/Application.h"
#include "engine/Debug.h"
#include "runtime/DateTime.h"
#include "runtime/Enum.h"
#include "runtime/Exception.h"
#include "runtime/Format.h"
#include "runtime/IOException.h"

namespace ModuleRuntime::DebugTool {

namespace {

using Json = nlohmann::ordered_json;
using HalvinTool::BriskoTool::PathCombine;

// libcurl needs its global setup before any handle is made; call_once keeps it to a single run
// even if two threads arrive together.
void EnsureCurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Write callback for libcurl. The data is not zero-terminated, hence the explicit length, and
// returning any other count than the one received would abort the transfer.
std::size_t Collect(char* data, std::size_t size, std::size_t count, void* into) {
    static_cast<std::string*>(into)->append(data, size * count);
    return size * count;
}

struct EasyDeleter {
    void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
using Easy = std::unique_ptr<CURL, EasyDeleter>;

// A GET with peer and host verification, web schemes only, redirects followed.
Easy MakeGet(const std::string& url, std::string& body, char* errorBuffer) {
    EnsureCurl();
    Easy easy(curl_easy_init());
    if (!easy) return easy;
    CURL* c = easy.get();
    curl_easy_setopt(c, CURLOPT_URL, url.c_str());
    curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    // A redirect is followed up to 32 times, and each hop is held to the same two schemes by the
    // option above.
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(c, CURLOPT_MAXREDIRS, 32L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, Collect);
    // libcurl keeps this pointer and the error buffer's and writes through them during the
    // transfer, so the caller must keep both alive as long as the handle is in use.
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
    // DownloadNow passes an uninitialised array; this makes it a valid empty string.
    errorBuffer[0] = '\0';
    return easy;
}

// "" on success, else what went wrong (never the address).
std::string Outcome(CURL* c, CURLcode code, const char* errorBuffer) {
    // A failed transfer is reported first, because its status code may be missing or belong to a
    // reply that was cut short.
    if (code != CURLE_OK) return curl_easy_strerror(code);
    (void)errorBuffer;
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    // Only 2xx counts as success: a 404 that arrived in full still yields "HTTP/1.1 404". The
    // prefix is fixed text, not the protocol actually used.
    if (status < 200 || status >= 300) return System::String::Format("HTTP/1.1 {0}", static_cast<int>(status));
    return "";
}

// Blocks: the signed API's download runs inside its frame. Any failure is an empty reply.
std::string DownloadNow(const std::string& url) {
    std::string body;
    char errorBuffer[CURL_ERROR_SIZE];
    Easy easy = MakeGet(url, body, errorBuffer);
    if (!easy) return "";
    const CURLcode code = curl_easy_perform(easy.get());
    // Text received before a failure is dropped too, so callers never see half a reply.
    return Outcome(easy.get(), code, errorBuffer).empty() ? body : std::string();
}

// A GET that the player loop awaits: driven a little every frame, never blocking it.
class PendingGet {
public:
    explicit PendingGet(const std::string& url) {
        EnsureCurl();
        _multi = curl_multi_init();
        _easy = MakeGet(url, _body, _errorBuffer);
        // Marking the request done lets the first Poll return true, and the waiting coroutine goes
        // straight to Error().
        if (!_multi || !_easy) {
            _done = true;
            _error = "Cannot start the request";
            return;
        }
        curl_multi_add_handle(_multi, _easy.get());
    }
    ~PendingGet() {
        // The order matters to libcurl: detach the transfer, free it, then free the multi handle.
        // This also runs when a coroutine holding the request is destroyed before the reply is in.
        if (_multi && _easy) curl_multi_remove_handle(_multi, _easy.get());
        _easy.reset();
        if (_multi) curl_multi_cleanup(_multi);
    }
    PendingGet(const PendingGet&) = delete;
    PendingGet& operator=(const PendingGet&) = delete;

    // Moves the transfer on as far as it can go without waiting, then looks for its completion
    // message. Once it has returned true it keeps doing so, and Error() and Body() are final.
    bool Poll() {
        if (_done) return true;
        int running = 0;
        curl_multi_perform(_multi, &running);
        int queued = 0;
        while (CURLMsg* msg = curl_multi_info_read(_multi, &queued)) {
            if (msg->msg == CURLMSG_DONE) {
                _error = Outcome(msg->easy_handle, msg->data.result, _errorBuffer);
                _done = true;
            }
        }
        return _done;
    }
    const std::string& Error() const { return _error; }
    const std::string& Body() const { return _body; }

private:
    CURLM* _multi = nullptr;
    Easy _easy;
    std::string _body;
    std::string _error;
    char _errorBuffer[CURL_ERROR_SIZE] = {};
    bool _done = false;
};

// Accepts loosely typed replies: the number 7 and the string "7" both read as 7. Null reads as
// empty, which the caller takes as no error.
std::string TextOf(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

// Null when the reply reads as nothing.
std::optional<BaiDuTranslation> ReadBaiDu(const std::string& reply) {
    if (reply.empty()) return std::nullopt;
    // With exceptions off, malformed text comes back as a discarded value, tested on the next
    // line.
    Json json = Json::parse(reply, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    BaiDuTranslation t;
    auto text = [&](const char* name) { return json.contains(name) ? TextOf(json[name]) : std::string(); };
    t.error_code = text("error_code");
    t.error_msg = text("error_msg");
    t.from = text("from");
    t.to = text("to");
    t.Query = text("Query");
    if (auto it = json.find("trans_result"); it != json.end() && it->is_array()) {
        for (const auto& item : *it) {
            TranslationData d;
            if (item.is_object()) {
                // item is const, and reading a missing key through the const operator[] is not
                // allowed, so each key is checked first.
                if (item.contains("src")) d.src = TextOf(item["src"]);
                if (item.contains("dst")) d.dst = TextOf(item["dst"]);
            }
            // A malformed item still adds an empty row, which keeps later rows at their own
            // positions.
            t.trans_result.push_back(std::move(d));
        }
    }
    return t;
}

// The environment wins, then a string in the file, then the fallback. An empty variable counts as
// unset, and a file value of another type is ignored.
std::string Setting(const char* variable, const Json& file, const char* key, std::string fallback) {
    if (const char* env = std::getenv(variable); env && *env) return env;
    if (auto it = file.find(key); it != file.end() && it->is_string()) return it->get<std::string>();
    return fallback;
}

std::string CountMismatch(std::size_t results, std::size_t keys) {
    return System::String::Format("{0} results for {1} source keys", static_cast<long long>(results),
                                  static_cast<long long>(keys));
}

} // namespace

// One list for all instances. Entry n is the key of line n in the text sent out, so refilling it
// while a translation is pending changes what that reply is paired with.
std::vector<std::string>& TranslateLanguageTool::sourcesKeys() {
    static std::vector<std::string> keys;
    return keys;
}

// Turns an enum name into a service code and file name: zh_cn becomes zh-cn. A value without a
// name gives its decimal number.
std::string TranslateLanguageTool::Code(Language language) {
    std::string name = System::Enum::GetName(language).value_or(std::to_string(static_cast<int>(language)));
    for (char& c : name) {
        if (c == '_') c = '-';
        else if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return name;
}

// A missing file is fine and leaves the environment and the defaults; a file that exists but is
// not a JSON object throws.
TranslateLanguageTool::Settings TranslateLanguageTool::LoadSettings() {
    const std::filesystem::path file = std::filesystem::path(Engine::Application::DataRoot()) / "TranslateLanguageTool.json";
    Json json = Json::object();
    std::error_code ec;
    if (std::filesystem::exists(file, ec)) {
        std::ifstream in(file, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        json = Json::parse(text, nullptr, false);
        if (json.is_discarded() || !json.is_object())
            throw System::FormatException("The translation settings file is not a JSON object: " + file.string());
    }
    // A fresh Settings supplies the endpoints used when nothing overrides them.
    Settings defaults;
    Settings s;
    s.appId = Setting("MR_TRANSLATE_APP_ID", json, "appId", "");
    s.password = Setting("MR_TRANSLATE_KEY", json, "password", "");
    s.signedEndpoint = Setting("MR_TRANSLATE_SIGNED_ENDPOINT", json, "signedEndpoint", defaults.signedEndpoint);
    s.publicEndpoint = Setting("MR_TRANSLATE_PUBLIC_ENDPOINT", json, "publicEndpoint", defaults.publicEndpoint);
    return s;
}

std::string TranslateLanguageTool::LanguageFolder() const {
    // A local copy: filePath itself stays as set, so a second read does not join twice.
    return PathCombine(Engine::Application::dataPath(), filePath);
}

void TranslateLanguageTool::StartTranslate() {
    _settings = LoadSettings();
    _settingsLoaded = true;
    // The file is read only when no entries are present, so a dictionary filled beforehand is used
    // as it is.
    if (sourceDic.Count() == 0) GetTextAssets();
    // Needed even after loading, because GetTextAssets leaves the raw file text in sourceStr.
    sourceStr.clear();
    auto& keys = sourcesKeys();
    keys.clear();
    for (const auto& [key, value] : sourceDic) {
        // Text and key are added in the same pass: entries a=One and b=Two give "One\nTwo\n" and
        // the keys a, b.
        sourceStr += value + "\n";
        keys.push_back(key);
    }
    StartCoroutine(Translate());
}

void TranslateLanguageTool::GetTextAssets() {
    const std::string path = PathCombine(LanguageFolder(), fileName);
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw System::IO::FileNotFoundException(System::String::Format("Could not find file '{0}'.", path));
    sourceStr.assign(std::istreambuf_iterator<char>(in), {});
    Json json = Json::parse(sourceStr, nullptr, false);
    if (json.is_discarded() || !json.is_object())
        throw System::FormatException("The language file is not a JSON object: " + path);
    // Filled locally and moved in at the end, so a bad entry throws with sourceDic unchanged.
    System::Collections::Generic::Dictionary<std::string, std::string> entries;
    for (const auto& [key, value] : json.items()) {
        if (!value.is_string())
            throw System::FormatException(System::String::Format("The language file's entry '{0}' is not a string: {1}", key, path));
        entries.Add(key, value.get<std::string>());
    }
    sourceDic = std::move(entries);
}

Engine::IEnumerator TranslateLanguageTool::Translate() {
    // Every target starts out as untranslated; Delelete strikes a code once its file is written.
    for (Language target : translateLanguages) languageName.push_back(Code(target));
    // A copy, so changing translateLanguages while this coroutine is suspended cannot invalidate
    // the loop.
    const std::vector<Language> targets = translateLanguages;
    for (Language target : targets) {
        // The inner coroutine is stepped by hand, passing each of its pauses on as one of this
        // one's, so languages run strictly in turn.
        Engine::IEnumerator one = GetTranslationFromBaiduFanyi(sourceStr, Language::zh_cn, target);
        while (one.MoveNext()) co_yield nullptr;
    }
    Engine::Debug::Log("------- 翻译结束  --------");
    for (const auto& code : languageName) Engine::Debug::Log(System::String::Format("{0} 语言未翻译", code));
}

// Takes its text by value because the coroutine outlives the call expression; a reference could
// dangle after the first pause. The signed request itself never yields, only the fallback does.
Engine::IEnumerator TranslateLanguageTool::GetTranslationFromBaiduFanyi(std::string q, Language from, Language to) {
    if (!_settingsLoaded) {
        _settings = LoadSettings();
        _settingsLoaded = true;
    }
    const std::string code = Code(to);
    const std::string salt = System::String::Format("{0}", System::DateTime::Now().Millisecond());
    // The signature covers the raw text, while the URL carries the percent-encoded form. The salt
    // must be the same in both. The result is empty only for an empty optional, so the dereference
    // holds.
    const std::string sign = *GetMD5WithString(_settings.appId + q + salt + _settings.password);
    const std::string url = _settings.signedEndpoint + "/api/trans/vip/translate?" +
                            System::String::Format("q={0}&from={1}&to={2}&appid={3}&salt={4}&sign={5}", PercentEncode(q),
                                                   PercentEncode(Code(from)), PercentEncode(code),
                                                   PercentEncode(_settings.appId), PercentEncode(salt), PercentEncode(sign));
    const std::optional<BaiDuTranslation> reply = ReadBaiDu(DownloadNow(url));
    bool done = false;
    if (!reply) {
        Engine::Debug::Log(System::String::Format("百度翻译 {0} 语言失败", code));
    } else if (!reply->error_code.empty() || !reply->error_msg.empty()) {
        Engine::Debug::Log(System::String::Format("百度翻译 {0} 语言失败, ErrorCode: {1}   Msg:{2}", code, reply->error_code,
                                                  reply->error_msg));
    } else {
        // Set before the results are stored: a count mismatch or a write failure is logged below
        // and does not start the fallback, and the language stays listed as untranslated.
        done = true;
        try {
            const auto& keys = sourcesKeys();
            // Paired by position: a count that differs would put translations under wrong keys.
            if (reply->trans_result.size() != keys.size())
                throw System::FormatException(CountMismatch(reply->trans_result.size(), keys.size()));
            std::vector<std::string> values;
            for (const auto& r : reply->trans_result) values.push_back(r.dst);
            WriteLanguage(code, values);
            Engine::Debug::Log(System::String::Format("百度翻译 {0} 语言成功", code));
            Delelete(code);
        } catch (const std::exception& e) {
            const auto* ours = dynamic_cast<const System::Exception*>(&e);
            Engine::Debug::LogError(System::String::Format("百度翻译 {0} 语言错误, error :{1}", code,
                                                           ours ? ours->Message() : std::string(e.what())));
        }
    }
    if (!done) {
        Engine::IEnumerator fallback = GoogleTranslateAsync(q, from, to);
        while (fallback.MoveNext()) co_yield nullptr;
    }
}

// sourceLang is the text to translate, not a language. Transfer, format and write errors all end
// up in one error string that is logged once at the end.
Engine::IEnumerator TranslateLanguageTool::GoogleTranslateAsync(std::string sourceLang, Language from, Language to) {
    if (!_settingsLoaded) {
        _settings = LoadSettings();
        _settingsLoaded = true;
    }
    const std::string code = Code(to);
    const std::string url = _settings.publicEndpoint +
                            System::String::Format(googleTranslationUrl, PercentEncode(Code(from)), PercentEncode(code),
                                                   PercentEncode(sourceLang));
    PendingGet request(url);
    while (!request.Poll()) co_yield nullptr;
    std::string error = request.Error();
    if (error.empty()) {
        try {
            Json json = Json::parse(request.Body());
            // The expected shape is [[["Hallo", ...], ["Welt", ...]], ...]: element 0 lists the
            // segments, and each segment begins with its translated text.
            if (!json.is_array() || json.empty() || !json[0].is_array())
                throw System::FormatException("The reply is not an array of segments");
            const auto& segments = json[0];
            const auto& keys = sourcesKeys();
            if (segments.size() != keys.size()) throw System::FormatException(CountMismatch(segments.size(), keys.size()));
            std::vector<std::string> values;
            for (const auto& segment : segments) {
                if (!segment.is_array() || segment.empty() || !segment[0].is_string())
                    throw System::FormatException("A segment holds no translated text");
                values.push_back(segment[0].get<std::string>());
            }
            // Reached only when every segment was readable, so a faulty reply leaves an existing
            // file alone.
            WriteLanguage(code, values);
        } catch (const System::Exception& e) {
            error = e.Message();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    if (!error.empty()) {
        Engine::Debug::LogError(System::String::Format("Google翻译 {0} 语言失败 :{1} ", code, error));
        // The code stays in languageName, which is how Translate comes to report it.
        co_return;
    }
    Engine::Debug::Log(System::String::Format("Google翻译 {0} 语言成功", code));
    Delelete(code);
}

// Goes to the public service directly. The results are paired with the keys gathered by the latest
// StartTranslate, so the text must have the same lines.
void TranslateLanguageTool::GoogleTranslate(std::string sourceLang, Language languageFrom, Language languageTo) {
    StartCoroutine(GoogleTranslateAsync(std::move(sourceLang), languageFrom, languageTo));
}

// Removes the first match only and does nothing when the code is absent, as when GoogleTranslate
// is called on its own.
void TranslateLanguageTool::Delelete(std::string_view name) {
    auto it = std::find(languageName.begin(), languageName.end(), name);
    if (it != languageName.end()) languageName.erase(it);
}

void TranslateLanguageTool::OnDestroy() { StopAllCoroutines(); }

// Lowercase hex of the hash, 32 characters for its 16 bytes. No input gives no result, whereas an
// empty string is hashed like any other.
std::optional<std::string> TranslateLanguageTool::GetMD5WithString(const std::optional<std::string>& input) {
    if (!input) return std::nullopt;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(input->data(), input->size(), digest, &length, EVP_md5(), nullptr) != 1)
        throw System::InvalidOperationException("MD5 is not available.");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    for (unsigned int i = 0; i < length; ++i) {
        // High half first, so byte 0x0A becomes "0a" and leading zeros are kept.
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 15];
    }
    return out;
}

std::string TranslateLanguageTool::PercentEncode(std::string_view text) {
    static constexpr char hex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size() * 3);
    // Read as unsigned, since a negative char would make the shift below index outside the table.
    // UTF-8 is encoded byte by byte: é becomes %C3%A9, and a line break %0A.
    for (unsigned char c : text) {
        // ASCII ranges, not <cctype>: a program's locale must not change the encoding.
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Needs at least as many values as keys; both callers compare the counts beforehand. Keys a, b
// with x, y give {"a":"x","b":"y"}, and dump adds the quotes and escapes.
std::string TranslateLanguageTool::ToLanguageFile(const std::vector<std::string>& keys, const std::vector<std::string>& values) {
    std::string out = "{";
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (i > 0) out += ',';
        out += Json(keys[i]).dump();
        out += ':';
        out += Json(values[i]).dump();
    }
    out += '}';
    return out;
}

void TranslateLanguageTool::WriteLanguage(const std::string& code, const std::vector<std::string>& values) const {
    // Built before the file is opened, so text that cannot be serialised throws while the old file
    // is still intact.
    const std::string text = ToLanguageFile(sourcesKeys(), values);
    const std::string path = PathCombine(LanguageFolder(), System::String::Format("{0}.txt", code));
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) System::IO::ThrowForOpenError(errno, path);
    out << text;
    // Closing flushes the buffer, so the check after it also catches a write that fails only at
    // this point, such as on a full disk.
    out.close();
    if (!out) System::IO::ThrowForIoError(EIO, path);
}

} // namespace ModuleRuntime::DebugTool
