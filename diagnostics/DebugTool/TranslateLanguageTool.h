#pragma once
// Machine-translates the game's Chinese language file into each target language and writes
// "{code}.txt" beside it: the signed translation API first, the public endpoint per
// language when that fails. A developer tool bound to a button; nothing else calls it.
//
// The signed API's application id and signing key, and both services' endpoints (scheme
// and host), are settings, never fields: the file "TranslateLanguageTool.json" in the data
// root ({"appId", "password", "signedEndpoint", "publicEndpoint"}), each overridden by the
// environment (MR_TRANSLATE_APP_ID, MR_TRANSLATE_KEY, MR_TRANSLATE_SIGNED_ENDPOINT,
// MR_TRANSLATE_PUBLIC_ENDPOINT). Neither secret nor a signed address is ever logged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/enum.hpp>

#include "engine/Component.h"
#include "engine/Coroutine.h"
#include "runtime/Collections/Dictionary.h"

namespace ModuleRuntime::DebugTool {

// The signed API's reply, by member name.
struct TranslationData {
    std::string src;
    std::string dst;
};

struct BaiDuTranslation {
    std::string error_code;
    std::string error_msg;
    std::string from;
    std::string to;
    std::string Query;
    std::vector<TranslationData> trans_result;
};

class TranslateLanguageTool : public Engine::MonoBehaviour {
public:
    enum class Language : std::int32_t {
        ara_ar = 0, may_ms = 1, id_id = 2, bel_be = 3, cs_cs = 4, dan_da = 5, nl_nl = 6, en = 7,
        zh_cn = 8, cht_zhtw = 9, fil_tl = 10, fin_fi = 11, fra_fr = 12, de_de = 13, hu_hu = 14,
        gle_ga = 15, it_it = 16, jp_ja = 17, hak_kk = 18, kor_ko = 19, ltz_lb = 20, nor_no = 21,
        pl_pl = 22, pt_pt = 23, rom_ro = 24, ru_ru = 25, spa_es = 26, swe_sv = 27, th_th = 28,
        tr_tr = 29, ukr_uk = 30, vie_vi = 31, afr_af = 32, tam_ta = 33,
    };
    BOOST_DESCRIBE_NESTED_ENUM(Language, ara_ar, may_ms, id_id, bel_be, cs_cs, dan_da, nl_nl, en, zh_cn,
                               cht_zhtw, fil_tl, fin_fi, fra_fr, de_de, hu_hu, gle_ga, it_it, jp_ja, hak_kk,
                               kor_ko, ltz_lb, nor_no, pl_pl, pt_pt, rom_ro, ru_ru, spa_es, swe_sv, th_th,
                               tr_tr, ukr_uk, vie_vi, afr_af, tam_ta)

    // Path and query of the public endpoint: source code, target code, the text.
    std::string googleTranslationUrl = "/translate_a/single?client=gtx&sl={0}&tl={1}&dt=t&q={2}";
    // Below the application's data folder.
    std::string filePath = "Translate/Resources/language";
    std::string fileName = "test.txt";
    std::vector<Language> translateLanguages;
    System::Collections::Generic::Dictionary<std::string, std::string> sourceDic;
    std::string sourceStr;
    std::vector<std::string> languageName;
    // The source keys in the order of sourceStr.
    static std::vector<std::string>& sourcesKeys();

    // The name with "_" as "-", lower-cased: cht_zhtw -> "cht-zhtw".
    static std::string Code(Language language);

    void StartTranslate();
    // Reads the source file as text and as a flat dictionary of strings (FileNotFoundException,
    // or FormatException for anything but a flat object of strings).
    void GetTextAssets();
    Engine::IEnumerator Translate();
    Engine::IEnumerator GetTranslationFromBaiduFanyi(std::string q, Language from, Language to);
    Engine::IEnumerator GoogleTranslateAsync(std::string sourceLang, Language from, Language to);
    void GoogleTranslate(std::string sourceLang, Language languageFrom, Language languageTo);
    void Delelete(std::string_view fileName);

    static std::optional<std::string> GetMD5WithString(const std::optional<std::string>& input);
    // RFC 3986: unreserved characters kept, every other UTF-8 byte as %XX.
    static std::string PercentEncode(std::string_view text);
    // The output file's one line: {"key":"value",...} in the given order.
    static std::string ToLanguageFile(const std::vector<std::string>& keys, const std::vector<std::string>& values);

protected:
    void OnDestroy() override;

private:
    struct Settings {
        std::string appId;
        std::string password;
        std::string signedEndpoint = "https://fanyi-api.baidu.com";
        std::string publicEndpoint = "https://translate.googleapis.com";
    };
    static Settings LoadSettings();
    std::string LanguageFolder() const;
    void WriteLanguage(const std::string& code, const std::vector<std::string>& values) const;

    Settings _settings;
    bool _settingsLoaded = false;
};

} // namespace ModuleRuntime::DebugTool
