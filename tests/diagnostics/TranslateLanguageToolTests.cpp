// The language-file translator against two fake services on loopback: the signed API, which
// checks the signature, and the public endpoint. Each target language is told by its code
// how the services answer it.

#include <gtest/gtest.h>

#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "DiagnosticsTestSupport.h"
#include "diagnostics/DebugTool/TranslateLanguageTool.h"
#include "engine/Application.h"
#include "engine/GameObject.h"
#include "runtime/Exception.h"
#include "runtime/IOException.h"

using ModuleRuntime::DebugTool::TranslateLanguageTool;
using Language = TranslateLanguageTool::Language;
using DiagnosticsTests::EngineFixture;
using DiagnosticsTests::LogCapture;
namespace fs = std::filesystem;

namespace {

constexpr const char* AppId = "app-id-for-tests-7731";
constexpr const char* Key = "signing-key-for-tests-0429";

// A final newline yields no extra empty entry, so "a\nb\n" gives two lines and the number of
// results can equal the number of keys.
std::vector<std::string> Lines(const std::string& q) {
    std::vector<std::string> out;
    std::stringstream in(q);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// The code in front shows which language a result was made for, and the added quotes force the
// tool to escape its output: en and 你好 give en:"你好".
std::string Translated(const std::string& code, const std::string& line) { return code + ":\"" + line + "\""; }

// How a service answers one target.
enum class Answer { Ok, ErrorCode, ServerError, Short };

// An HTTP server that runs on its own thread for as long as the object lives. The constructor
// waits up to ten seconds for the loop to run, and the destructor stops the loop before it joins
// the thread. The recorded requests are guarded by the mutex because server threads add to them
// while the test may read.
class FakeService {
public:
    explicit FakeService(std::function<void(const httplib::Request&, httplib::Response&)> handler)
        : _handler(std::move(handler)) {
        _server.Get(".*", [this](const httplib::Request& req, httplib::Response& res) {
            {
                // The request is recorded before the handler runs, so refused ones are listed too.
                // The lock ends before the handler, which may take its time without blocking
                // readers.
                std::lock_guard lock(_mutex);
                _requests.push_back(req.params);
                _targets.push_back(req.path);
            }
            _handler(req, res);
        });
        // Binding happens before the thread starts, so port is set by the time Endpoint() can be
        // called. The system picks a free port, which keeps two services or parallel runs from
        // colliding.
        port = _server.bind_to_any_port("127.0.0.1");
        _thread = std::thread([this] { _server.listen_after_bind(); });
        // stop() is only heard once the loop runs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!_server.is_running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FakeService() {
        // stop() makes listen_after_bind return; without it the join would wait forever.
        _server.stop();
        _thread.join();
    }
    std::string Endpoint() const { return "http://127.0.0.1:" + std::to_string(port); }
    // Hands out a copy made under the lock, so the caller can walk it while the server keeps
    // recording.
    std::vector<httplib::Params> Requests() {
        std::lock_guard lock(_mutex);
        return _requests;
    }
    std::vector<std::string> Paths() {
        std::lock_guard lock(_mutex);
        return _targets;
    }
    int port = 0;

private:
    std::function<void(const httplib::Request&, httplib::Response&)> _handler;
    httplib::Server _server;
    std::thread _thread;
    std::mutex _mutex;
    std::vector<httplib::Params> _requests;
    std::vector<std::string> _targets;
};

// The marker tells an absent parameter from one sent empty, and it shows up readably when a
// comparison fails.
std::string Param(const httplib::Params& p, const std::string& name) {
    auto it = p.find(name);
    return it == p.end() ? std::string("<missing>") : it->second;
}

class Translator : public EngineFixture {
protected:
    void SetUp() override {
        EngineFixture::SetUp();
        Engine::Application::SetDataRoot(root.string());
        // dataPath() is read after SetDataRoot, so the folder lies inside the test's scratch root.
        folder = fs::path(Engine::Application::dataPath()) / "Translate/Resources/language";
        // The values hold characters that JSON must escape and ones that a query must encode:
        // quotes, "&", "+", a blank and Chinese.
        WriteSource(R"({"k1":"你好","k2":"说 \"是\"","k3":"a&b+c 中"})");
        WriteSettings({{"appId", AppId}, {"password", Key}, {"signedEndpoint", signedApi.Endpoint()},
                       {"publicEndpoint", publicApi.Endpoint()}});
    }
    void TearDown() override {
        // Neither secret nor a signature ever reaches the log.
        const std::string all = log.All();
        // These are EXPECT checks, so the base TearDown below still runs when one fails.
        EXPECT_EQ(all.find(Key), std::string::npos);
        EXPECT_EQ(all.find(AppId), std::string::npos);
        EXPECT_EQ(all.find("sign="), std::string::npos);
        EngineFixture::TearDown();
    }

    // Can be called again within a test: an existing folder is no error, and the file is
    // overwritten.
    void WriteSource(const std::string& text) {
        fs::create_directories(folder);
        std::ofstream(folder / "test.txt", std::ios::binary) << text;
    }
    void WriteSettings(const nlohmann::json& settings) {
        std::ofstream(root / "TranslateLanguageTool.json") << settings.dump();
    }

    Engine::Ref<TranslateLanguageTool> MakeTool(std::vector<Language> targets) {
        auto tool = Engine::GameObject::Create("translator")->AddComponent<TranslateLanguageTool>();
        tool->translateLanguages = std::move(targets);
        return tool;
    }

    // Steps frames until the run has logged its summary.
    void RunToEnd(const Engine::Ref<TranslateLanguageTool>& tool) {
        tool->StartTranslate();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // The run needs frames to go on, so the loop steps the player until the summary line
        // appears. After 30 seconds the assertion ends the wait and prints the log.
        while (log.All().find("------- 翻译结束  --------") == std::string::npos) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << log.All();
            Engine::Player::Step();
        }
    }

    std::vector<std::string> LinesAfterSummary() const {
        // Meant for use after RunToEnd. With no summary in the log the result is empty, the same
        // as when no language is missing.
        auto lines = log.Lines();
        auto it = std::find(lines.begin(), lines.end(), "------- 翻译结束  --------");
        return std::vector<std::string>(it == lines.end() ? it : it + 1, lines.end());
    }

    // Declared before the two services because members are destroyed in reverse order: both
    // servers have joined their threads before the maps and the mutex their handlers use go away.
    std::map<std::string, Answer> signedAnswers, publicAnswers;
    std::mutex answersMutex;
    // A code with no entry is answered with Ok, so tests list just the failures. The lock is
    // needed because handlers call this from server threads.
    Answer AnswerFor(std::map<std::string, Answer>& answers, const std::string& code) {
        std::lock_guard lock(answersMutex);
        auto it = answers.find(code);
        return it == answers.end() ? Answer::Ok : it->second;
    }

    FakeService signedApi{[this](const httplib::Request& req, httplib::Response& res) {
        const std::string q = Param(req.params, "q"), salt = Param(req.params, "salt");
        // The signature is computed over the decoded parameters, so text damaged by wrong encoding
        // fails the check as surely as a wrong key does.
        const std::string expected = *TranslateLanguageTool::GetMD5WithString(Param(req.params, "appid") + q + salt + Key);
        const std::string to = Param(req.params, "to");
        Answer a = AnswerFor(signedAnswers, to);
        // A wrong signature or app id overrides the answer chosen for the language, so a
        // successful reply proves that the request was signed correctly.
        if (Param(req.params, "sign") != expected || Param(req.params, "appid") != AppId) a = Answer::ErrorCode;
        if (a == Answer::ServerError) {
            res.status = 500;
            return;
        }
        nlohmann::json reply;
        // The error travels in a reply with the normal HTTP status, so the tool has to look into
        // the body to notice it. ServerError above covers failure by status.
        if (a == Answer::ErrorCode) {
            reply = {{"error_code", "54001"}, {"error_msg", "Invalid Sign"}};
        } else {
            reply = {{"from", Param(req.params, "from")}, {"to", to}, {"trans_result", nlohmann::json::array()}};
            auto lines = Lines(q);
            // Drops the last result, leaving two for the three source keys. The query must hold at
            // least one line.
            if (a == Answer::Short) lines.pop_back();
            for (const auto& l : lines) reply["trans_result"].push_back({{"src", l}, {"dst", Translated(to, l)}});
        }
        res.set_content(reply.dump(), "application/json");
    }};
    FakeService publicApi{[this](const httplib::Request& req, httplib::Response& res) {
        const std::string tl = Param(req.params, "tl");
        const Answer a = AnswerFor(publicAnswers, tl);
        // A request without the expected client and dt values fails as well, so a fallback success
        // shows that both were sent.
        if (a == Answer::ServerError || Param(req.params, "client") != "gtx" || Param(req.params, "dt") != "t") {
            res.status = 500;
            return;
        }
        auto lines = Lines(Param(req.params, "q"));
        if (a == Answer::Short) lines.pop_back();
        nlohmann::json segments = nlohmann::json::array();
        // The translation comes first in a segment and its source second. The leading G tells this
        // service's results from the signed one's, as in Gde-de:"你好".
        for (const auto& l : lines) segments.push_back({"G" + Translated(tl, l), l, nullptr, nullptr, 10});
        res.set_content(nlohmann::json::array({segments, nullptr, Param(req.params, "sl")}).dump(), "application/json");
    }};

    LogCapture log;
    fs::path folder;
};

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

TEST_F(Translator, SignedReplyWritesOneLineInSourceOrder) {
    auto tool = MakeTool({Language::en});
    RunToEnd(tool);
    const std::string text = ReadFile(folder / "en.txt");
    EXPECT_EQ(text, R"({"k1":"en:\"你好\"","k2":"en:\"说 \"是\"\"","k3":"en:\"a&b+c 中\""})");
    // ordered_json keeps the order found in the file, where nlohmann::json would sort the keys.
    auto back = nlohmann::ordered_json::parse(text);
    ASSERT_EQ(back.size(), 3u);
    EXPECT_EQ(back.begin().key(), "k1");
    EXPECT_EQ(back["k2"], "en:\"说 \"是\"\"");
    EXPECT_EQ(LinesAfterSummary(), std::vector<std::string>{});
    EXPECT_NE(log.All().find("百度翻译 en 语言成功"), std::string::npos);

    // The text arrived whole: "&", "+" and Chinese survive the query; lines are the values.
    const auto requests = signedApi.Requests();
    // One request carries all three values, one per line with a newline after the last, so results
    // are matched to keys by position.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(Param(requests[0], "q"), "你好\n说 \"是\"\na&b+c 中\n");
    EXPECT_EQ(Param(requests[0], "from"), "zh-cn");
    // An absent salt would read "<missing>", on which stoi throws and the test fails.
    const int salt = std::stoi(Param(requests[0], "salt"));
    EXPECT_GE(salt, 0);
    EXPECT_LE(salt, 999);
    EXPECT_EQ(signedApi.Paths(), std::vector<std::string>{"/api/trans/vip/translate"});
    EXPECT_TRUE(publicApi.Requests().empty());
    EXPECT_EQ(TranslateLanguageTool::sourcesKeys(), (std::vector<std::string>{"k1", "k2", "k3"}));
}

// An error code or a failed status sends a language on to the public service, but a reply with too
// few results does not. So de-de is rescued there, jp-ja and fra-fr fail at both, kor-ko stops at
// the first and cht-zhtw needs no fallback. That leaves three languages without a file.
TEST_F(Translator, EachTargetFallsBackAndTheSummaryListsTheMissing) {
    signedAnswers = {{"de-de", Answer::ErrorCode}, {"jp-ja", Answer::ServerError}, {"kor-ko", Answer::Short},
                     {"fra-fr", Answer::ServerError}};
    publicAnswers = {{"jp-ja", Answer::ServerError}, {"fra-fr", Answer::Short}};
    auto tool = MakeTool({Language::de_de, Language::jp_ja, Language::kor_ko, Language::fra_fr, Language::cht_zhtw});
    RunToEnd(tool);

    const auto lines = log.Lines();
    auto has = [&](const std::string& line) { return std::find(lines.begin(), lines.end(), line) != lines.end(); };
    EXPECT_TRUE(has("百度翻译 de-de 语言失败, ErrorCode: 54001   Msg:Invalid Sign"));
    EXPECT_TRUE(has("Google翻译 de-de 语言成功"));
    EXPECT_TRUE(has("百度翻译 jp-ja 语言失败"));
    EXPECT_TRUE(has("Google翻译 jp-ja 语言失败 :HTTP/1.1 500 "));
    // Two results for three keys: that language fails, no file, and no second guess.
    EXPECT_TRUE(has("百度翻译 kor-ko 语言错误, error :2 results for 3 source keys"));
    EXPECT_TRUE(has("Google翻译 fra-fr 语言失败 :2 results for 3 source keys "));
    EXPECT_TRUE(has("百度翻译 cht-zhtw 语言成功"));

    EXPECT_EQ(ReadFile(folder / "de-de.txt"),
              R"({"k1":"Gde-de:\"你好\"","k2":"Gde-de:\"说 \"是\"\"","k3":"Gde-de:\"a&b+c 中\""})");
    EXPECT_TRUE(fs::exists(folder / "cht-zhtw.txt"));
    for (auto missing : {"jp-ja.txt", "kor-ko.txt", "fra-fr.txt"}) EXPECT_FALSE(fs::exists(folder / missing)) << missing;
    EXPECT_EQ(LinesAfterSummary(), (std::vector<std::string>{"jp-ja 语言未翻译", "kor-ko 语言未翻译", "fra-fr 语言未翻译"}));
    // After the run languageName holds the languages that got no file, in target order, matching
    // the summary lines.
    EXPECT_EQ(tool->languageName, (std::vector<std::string>{"jp-ja", "kor-ko", "fra-fr"}));

    // In order, one after another; the public endpoint only for the signed failures.
    std::vector<std::string> signedTargets, publicTargets;
    for (const auto& r : signedApi.Requests()) signedTargets.push_back(Param(r, "to"));
    for (const auto& r : publicApi.Requests()) publicTargets.push_back(Param(r, "tl"));
    EXPECT_EQ(signedTargets, (std::vector<std::string>{"de-de", "jp-ja", "kor-ko", "fra-fr", "cht-zhtw"}));
    EXPECT_EQ(publicTargets, (std::vector<std::string>{"de-de", "jp-ja", "fra-fr"}));
    EXPECT_EQ(Param(publicApi.Requests()[0], "sl"), "zh-cn");
}

// The file holds values the signed service refuses, so the run can pass there only with those from
// the environment. The variables belong to the whole process and are removed before the checks, so
// a failed check cannot carry them into other tests.
TEST_F(Translator, SecretsComeFromTheEnvironmentOverTheFile) {
    WriteSettings({{"appId", "other"}, {"password", "other"}, {"signedEndpoint", signedApi.Endpoint()},
                   {"publicEndpoint", publicApi.Endpoint()}});
    ::setenv("MR_TRANSLATE_APP_ID", AppId, 1);
    ::setenv("MR_TRANSLATE_KEY", Key, 1);
    auto tool = MakeTool({Language::it_it});
    RunToEnd(tool);
    ::unsetenv("MR_TRANSLATE_APP_ID");
    ::unsetenv("MR_TRANSLATE_KEY");
    // The written file alone would prove little, since a refused signature falls back to the
    // public service and still produces it-it.txt. The empty request list there settles it.
    EXPECT_TRUE(fs::exists(folder / "it-it.txt"));
    EXPECT_TRUE(publicApi.Requests().empty());  // the signature held
}

TEST_F(Translator, BadFilesRaiseClearErrors) {
    auto tool = MakeTool({Language::en});
    std::ofstream(root / "TranslateLanguageTool.json") << "{not json";
    EXPECT_THROW(tool->StartTranslate(), System::FormatException);
    // The settings are made valid again first, so the next error can come just from the source
    // file, whose value is a number instead of a string. Below, an array in place of an object is
    // a format error too, while an absent file has its own exception.
    WriteSettings({{"signedEndpoint", signedApi.Endpoint()}});
    WriteSource(R"({"k1":1})");
    EXPECT_THROW(tool->StartTranslate(), System::FormatException);
    WriteSource("[]");
    EXPECT_THROW(tool->GetTextAssets(), System::FormatException);
    fs::remove(folder / "test.txt");
    EXPECT_THROW(tool->GetTextAssets(), System::IO::FileNotFoundException);
}

// The second call must start afresh: the path is not appended to itself, and the three keys are
// not added twice.
TEST_F(Translator, TextAssetsReadTwiceFromTheSameFolder) {
    auto tool = MakeTool({});
    tool->GetTextAssets();
    tool->GetTextAssets();
    EXPECT_EQ(tool->filePath, "Translate/Resources/language");
    EXPECT_EQ(tool->sourceDic.Count(), 3);
    EXPECT_EQ(tool->sourceDic["k2"], "说 \"是\"");
}

TEST(TranslatorPieces, CodesSignaturesEncodingAndOutput) {
    EXPECT_EQ(TranslateLanguageTool::Code(Language::cht_zhtw), "cht-zhtw");
    EXPECT_EQ(TranslateLanguageTool::Code(Language::en), "en");
    EXPECT_EQ(TranslateLanguageTool::Code(Language::tam_ta), "tam-ta");
    EXPECT_EQ(TranslateLanguageTool::GetMD5WithString(std::string("abc")), "900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(TranslateLanguageTool::GetMD5WithString(std::string()), "d41d8cd98f00b204e9800998ecf8427e");
    // No input gives no digest, unlike the empty string, which has one.
    EXPECT_EQ(TranslateLanguageTool::GetMD5WithString(std::nullopt), std::nullopt);
    // Letters and the marks ~ - . _ stay as they are. A blank becomes %20 rather than "+", and 中
    // is encoded as its three UTF-8 bytes.
    EXPECT_EQ(TranslateLanguageTool::PercentEncode("a&b+c 中~-._/\n"), "a%26b%2Bc%20%E4%B8%AD~-._%2F%0A");
    EXPECT_EQ(TranslateLanguageTool::ToLanguageFile({"a", "b\\"}, {"x\"y", "\n\t"}), R"({"a":"x\"y","b\\":"\n\t"})");
    EXPECT_EQ(TranslateLanguageTool::ToLanguageFile({}, {}), "{}");
}

// Just the first "en" of two goes and the order of the rest is kept; a name not in the list
// changes nothing. The test has no fixture, so it resets the player itself before and after
// creating its object.
TEST(TranslatorPieces, DeleleteRemovesTheFirstEqualEntry) {
    Engine::Player::ResetForTests();
    auto tool = Engine::GameObject::Create("t")->AddComponent<TranslateLanguageTool>();
    tool->languageName = {"en", "de-de", "en"};
    tool->Delelete("en");
    EXPECT_EQ(tool->languageName, (std::vector<std::string>{"de-de", "en"}));
    tool->Delelete("none");
    EXPECT_EQ(tool->languageName.size(), 2u);
    Engine::Player::ResetForTests();
}
