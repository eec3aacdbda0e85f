/*
 * Exercises the translation helper from its pure functions up to whole requests against a local
 * HTTPS server. The plain tests call language mapping, query escaping and reply parsing directly.
 * The fixture tests write a settings asset that names the local server, set the status and body it
 * will answer with, start a translation and drive the task to its end. The server's handler
 * records each request and reads the reply under one mutex, because it runs on the server's
 * threads while the test body runs on its own. The server has to be started before the settings
 * are written, since its port goes into them.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>

#include "UtilityHttpTestSupport.h"
#include "engine/Application.h"
#include "utility/Translate/Translate.h"

namespace UtilityTranslationTests {

using Engine::SystemLanguage;
using ModuleRuntime::ESupportedLanguage;
using WebTestSupport::LoopbackServer;
using WebTestSupport::RunUntilDone;
using Translate = ModuleRuntime::Utility::Translate;

// Languages without a translation code of their own fall back to English: German and
// ChineseTraditional both give en, while Chinese and ChineseSimplified share zh_cn.
TEST(TranslateLanguages, SystemLanguagesMapToTheSupportedOnes) {
    struct Case {
        SystemLanguage in;
        ESupportedLanguage out;
    };
    const Case cases[] = {
        {SystemLanguage::English, ESupportedLanguage::en},      {SystemLanguage::ChineseTraditional, ESupportedLanguage::en},
        {SystemLanguage::Chinese, ESupportedLanguage::zh_cn},   {SystemLanguage::ChineseSimplified, ESupportedLanguage::zh_cn},
        {SystemLanguage::German, ESupportedLanguage::en},       {SystemLanguage::Japanese, ESupportedLanguage::ja_jp},
        {SystemLanguage::Vietnamese, ESupportedLanguage::vi_vn}, {SystemLanguage::French, ESupportedLanguage::fr_fr},
        {SystemLanguage::Russian, ESupportedLanguage::ru_ru},   {SystemLanguage::Korean, ESupportedLanguage::ko_kr},
        {SystemLanguage::Unknown, ESupportedLanguage::en},
    };
    // The number after the check tells which row failed.
    for (const auto& c : cases) EXPECT_EQ(Translate::ConvertLanguage(c.in), c.out) << static_cast<int>(c.in);

    const std::pair<ESupportedLanguage, const char*> codes[] = {
        {ESupportedLanguage::en, "en"},       {ESupportedLanguage::zh_cn, "zh-cn"}, {ESupportedLanguage::ja_jp, "ja-jp"},
        {ESupportedLanguage::vi_vn, "vi-vn"}, {ESupportedLanguage::fr_fr, "fr-fr"}, {ESupportedLanguage::ru_ru, "ru-ru"},
        {ESupportedLanguage::ko_kr, "ko-kr"}, {ESupportedLanguage::auto_, "auto"},
    };
    // These strings go into the sl and tl query values as they are, so case and hyphen count:
    // zh_cn has to give "zh-cn".
    for (const auto& [language, code] : codes) EXPECT_EQ(Translate::LanguageCode(language), code);

    // The system language is static state shared by the whole test process, so a Reset follows the
    // check.
    Engine::Application::SetSystemLanguage(SystemLanguage::Korean);
    EXPECT_EQ(Engine::Application::systemLanguage(), SystemLanguage::Korean);
    Engine::Application::Reset();
}

// Escaping works on UTF-8 bytes, not characters: 你 is the three bytes E4 BD A0 and becomes
// %E4%BD%A0. Letters, digits and - . _ ~ pass unchanged.
TEST(TranslateQuery, ValuesAreEncodedWhole) {
    // A raw & or # would end the value early, and a raw + may be read as a space, so a space
    // becomes %20 and a plus %2B.
    EXPECT_EQ(Translate::EscapeQueryValue("a&b #c+d"), "a%26b%20%23c%2Bd");
    EXPECT_EQ(Translate::EscapeQueryValue("Az09-._~"), "Az09-._~");
    EXPECT_EQ(Translate::EscapeQueryValue("你=/?%"), "%E4%BD%A0%3D%2F%3F%25");
    // The explicit length 3 is needed: built from the literal alone, the string would end at its
    // leading zero byte.
    EXPECT_EQ(Translate::EscapeQueryValue(std::string("\0\r\n", 3)), "%00%0D%0A");
}

class Translation : public UtilityHttpTestSupport::WebCallTest {
protected:
    // The CA file is registered so that the client accepts the local server's certificate, and the
    // route is added before the server starts to answer.
    void SetUp() override {
        WebCallTest::SetUp();
        Engine::WebRequest::SetExtraCaFile(WebTestSupport::TestCa::Get().caFile);
        _https.server().Get("/translate_a/single", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(_mutex);
            // The target is the request's path and query before decoding, so tests can compare key
            // order and escaping exactly.
            _targets.push_back(req.target);
            _keys.push_back(req.get_header_value("X-Api-Key"));
            res.status = _status;
            res.set_content(_reply, "application/json");
        });
        _https.Start();
    }
    // The server stops first because its handler uses the mutex, vectors and reply. Those members
    // are declared after _https and so are destroyed before it.
    void TearDown() override {
        _https.Stop();
        WebCallTest::TearDown();
    }

    // The temporary file stream closes at the end of its statement, so the asset is complete on
    // disk before the resources are reset.
    void WriteSettings(const std::string& json) {
        auto folder = std::filesystem::path(Engine::Resources::ResourcesPath()) / "Settings";
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "TranslationSettings.asset") << json;
        Engine::Resources::Reset();
    }
    // The key is pasted into the JSON without escaping, so it must hold no quote or backslash.
    void UseStandIn(const std::string& key = "") {
        WriteSettings("{\"host\":\"localhost:" + std::to_string(_https.port()) + "\",\"apiKey\":\"" + key +
                      "\",\"apiKeyHeader\":\"X-Api-Key\"}");
    }
    // Status and body change under one lock, so a request can't see the status of one call with
    // the body of another.
    void Reply(int status, std::string body) {
        std::lock_guard lock(_mutex);
        _status = status;
        _reply = std::move(body);
    }
    // A timeout or a raised exception gives a marker text instead of nullopt. A test that expects
    // the ordinary failure {false, nullopt} therefore still fails on either.
    static Translate::Result Finish(const System::Threading::Tasks::Task<Translate::Result>& task) {
        if (!RunUntilDone(task)) return {false, std::string("<deadline>")};
        EXPECT_FALSE(task.IsFaulted());
        return task.IsFaulted() ? Translate::Result{false, std::string("<raised>")} : task.Result();
    }
    // Returns a copy, so the caller can index it without holding the lock.
    std::vector<std::string> Targets() {
        std::lock_guard lock(_mutex);
        return _targets;
    }

    LoopbackServer _https{true};
    std::mutex _mutex;
    std::vector<std::string> _targets, _keys;
    int _status = 200;
    std::string _reply;
};

TEST_F(Translation, SendsTheQueryKeysInOrderAndJoinsTheSegments) {
    UseStandIn("k-secret-77");
    // The first array holds the segments, and the first string of each is joined: "Hello" and ",
    // world" give "Hello, world". The source text beside them is left out.
    Reply(200, "[[[\"Hello\",\"a&b #c+d\",null],[\", world\",\"x\",null]],null,\"en\"]");
    auto result = Finish(Translate::TranslateByGoogle("a&b #c+d", ESupportedLanguage::zh_cn));
    EXPECT_EQ(result, Translate::Result(true, std::string("Hello, world")));
    ASSERT_EQ(Targets().size(), 1u);
    // With one language given, it is the target and the source is sent as auto.
    EXPECT_EQ(Targets()[0], "/translate_a/single?client=gtx&sl=auto&tl=zh-cn&dt=t&q=a%26b%20%23c%2Bd");
    EXPECT_EQ(_keys[0], "k-secret-77");
    EXPECT_EQ(CountLines("Google translation Hello, world success"), 1u);

    // With two languages the source comes first: ja_jp becomes sl and fr_fr becomes tl.
    Finish(Translate::TranslateByGoogle("x", ESupportedLanguage::ja_jp, ESupportedLanguage::fr_fr));
    ASSERT_EQ(Targets().size(), 2u);
    EXPECT_EQ(Targets()[1], "/translate_a/single?client=gtx&sl=ja-jp&tl=fr-fr&dt=t&q=x");
}

TEST_F(Translation, AnEmptyTextSendsNothingAndLogsNothing) {
    UseStandIn();
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("", ESupportedLanguage::en)), Translate::Result(false, std::nullopt));
    EXPECT_TRUE(Targets().empty());
    EXPECT_TRUE(Lines().empty());
}

// Runs with no settings written, then with two unusable host values; each call has to end in
// {false, nullopt} without a request.
TEST_F(Translation, WithoutAHostTheCallLogsOneErrorAndSendsNothing) {
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("hi", ESupportedLanguage::en)), Translate::Result(false, std::nullopt));
    WriteSettings("{\"host\":\"\"}");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("hi", ESupportedLanguage::en)), Translate::Result(false, std::nullopt));
    WriteSettings("{\"host\":\"evil.example/x?y=\"}");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("hi", ESupportedLanguage::en)), Translate::Result(false, std::nullopt));
    EXPECT_TRUE(Targets().empty());
    EXPECT_EQ(CountLines("has no host"), 2u);
}

TEST_F(Translation, FailuresGiveFalseAndNeverShowTheKeyOrTheText) {
    UseStandIn("k-secret-77");
    Reply(200, "");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("private words", ESupportedLanguage::en)),
              Translate::Result(false, std::nullopt));
    EXPECT_EQ(CountLines("Google翻译 en 语言失败 : "), 1u);
    // This body has the shape of a good reply, so the 503 status alone must cause the failure.
    Reply(503, "[[[\"no\"]]]");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("private words", ESupportedLanguage::en)),
              Translate::Result(false, std::nullopt));
    // Valid JSON of the wrong shape fails too.
    Reply(200, "{\"not\":\"an array\"}");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("private words", ESupportedLanguage::en)),
              Translate::Result(false, std::nullopt));
    // An unknown CA: the request itself fails.
    Engine::WebRequest::SetExtraCaFile("");
    EXPECT_EQ(Finish(Translate::TranslateByGoogle("private words", ESupportedLanguage::en)),
              Translate::Result(false, std::nullopt));
    const std::string all = Everything();
    EXPECT_EQ(all.find("k-secret-77"), std::string::npos);
    EXPECT_EQ(all.find("private"), std::string::npos);
    // Shows that the log does name the request path, so the two checks above can't pass merely
    // because nothing was logged.
    EXPECT_NE(all.find("/translate_a/single"), std::string::npos);
}

// The fixed seed gives the same replies on each run. An exception other than FormatException
// leaves the loop and fails the test.
TEST(TranslateReply, RandomRepliesNeverRaiseOutOfTheParserButAsFormatErrors) {
    std::mt19937 rng(4107);
    const std::vector<std::string> pieces = {"[", "]", "{", "}", "\"", "\"a\"", ",", "null", "1", "\xff", "\xe4\xbd",
                                             "\\ud83d", ":", "true", " "};
    int parsed = 0;
    for (int i = 0; i < 3000; ++i) {
        std::string body;
        // Each tenth reply is a run of up to 19,999 open brackets, a nesting depth that the short
        // mixtures below can't reach.
        if (i % 10 == 0) {
            body = std::string(static_cast<std::size_t>(rng() % 20000), '[');
        } else {
            // From 0 to 24 pieces, among them broken UTF-8 and half of a surrogate pair.
            const int n = static_cast<int>(rng() % 25);
            for (int k = 0; k < n; ++k) body += pieces[rng() % pieces.size()];
        }
        try {
            Translate::ParseReply(body);
            ++parsed;
        } catch (const System::FormatException&) {
        }
    }
    EXPECT_EQ(Translate::ParseReply("[[[\"a\"],[\"b\",1]]]"), "ab");
    // A list without segments is a valid reply with no text, not a format error.
    EXPECT_EQ(Translate::ParseReply("[[]]"), "");
    (void)parsed;
}

// Malformed replies sent through the whole request path have to end as false rather than as a
// faulted task.
TEST_F(Translation, RandomRepliesFromTheServiceGiveFalseOrAText) {
    UseStandIn();
    std::mt19937 rng(17);
    const std::vector<std::string> bodies = {"[[[\"ok\"]]]", "[", "[[[1]]]", "[[\"a\"]]", "\xff\xfe", "[[[\"\xc3\"]]]",
                                             std::string(3000, '['), "null", "[[[\"x\",null],[]]]"};
    for (int i = 0; i < 12; ++i) {
        const auto& body = bodies[rng() % bodies.size()];
        Reply(200, body);
        auto result = Finish(Translate::TranslateByGoogle("t", ESupportedLanguage::en));
        // One of the bodies counts as a translation. The last one fails although its first segment
        // has text, because its second segment is empty. The message is cut to 20 characters since
        // one body is 3,000 brackets long.
        EXPECT_EQ(result.first, body == "[[[\"ok\"]]]") << body.substr(0, 20);
    }
}

} // namespace UtilityTranslationTests
