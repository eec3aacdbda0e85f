/*
 * Exercises the HTTP helpers against a loopback server that runs inside the test process. The Http
 * calls yield the body on success and nullopt on a failure, which goes to a callback or the log,
 * whereas the Stream downloads raise through the task's Result. Tests register their routes, start
 * the server, pump the task to its end and then compare the result with what the handlers and the
 * log recorded. Handlers share locals with the test by reference, guarded by a mutex or an atomic
 * where both sides touch them.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <random>
#include <string>
#include <thread>

#include "UtilityHttpTestSupport.h"
#include "engine/Application.h"
#include "utility/Http/Http.h"

namespace UtilityHttpTests {

using ModuleRuntime::Utility;
using ModuleRuntime::HttpDetail::MakeErrorEvent;
using WebTestSupport::LoopbackServer;
using WebTestSupport::RunUntilDone;
using Http = ModuleRuntime::Utility::Http;
using OptionalText = std::optional<std::string>;

// A JSON request body. The description below names its fields, and the expected request text has
// them in that same order.
struct Greeting {
    std::string text;
    int count = 0;
};
BOOST_DESCRIBE_STRUCT(Greeting, (), (text, count))

class HttpCalls : public UtilityHttpTestSupport::WebCallTest {
protected:
    // Runs the call to its end; it must never raise.
    static OptionalText Finish(const System::Threading::Tasks::Task<OptionalText>& task) {
        // Both marker texts differ from nullopt and from the bodies the tests serve, so a timeout
        // or a raised error cannot be mistaken for an expected outcome. A faulted task is not
        // asked for its Result, which would throw here.
        if (!RunUntilDone(task)) return std::string("<deadline>");
        EXPECT_FALSE(task.IsFaulted());
        return task.IsFaulted() ? std::string("<raised>") : task.Result();
    }
};

TEST_F(HttpCalls, SuccessYieldsTheBodyAndAnEmptyBodyIsTheEmptyText) {
    LoopbackServer http;
    http.server().Get("/body", [](const httplib::Request&, httplib::Response& res) { res.set_content("abc", "text/plain"); });
    http.server().Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    http.server().Post("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 200; });
    http.Start();
    EXPECT_EQ(Finish(Http::Get(http.Url("/body"))), OptionalText("abc"));
    // An empty body is an optional holding "", which is distinct from the nullopt of a failed
    // call, so a caller can tell the two apart.
    EXPECT_EQ(Finish(Http::Get(http.Url("/empty"))), OptionalText(""));
    EXPECT_EQ(Finish(Http::Post(http.Url("/empty"))), OptionalText(""));
}

TEST_F(HttpCalls, AFailureGoesToTheCallbackOnceAndYieldsNothing) {
    LoopbackServer http;
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"statusCode\":404,\"message\":\"not found\"}", "application/json");
    });
    http.server().Post("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("{\"statusCode\":404,\"message\":\"not found\"}", "application/json");
    });
    http.Start();
    for (bool post : {false, true}) {
        int calls = 0;
        long status = 0;
        std::string body;
        // The exception must carry both the status and the response body, because the callback has
        // no other source for the server's explanation.
        Http::FailureCallback callback = [&](const Engine::WebRequestException& e) {
            ++calls;
            status = e.responseCode();
            body = e.text();
        };
        auto task = post ? Http::Post(http.Url("/missing"), {}, callback) : Http::Get(http.Url("/missing"), {}, callback);
        EXPECT_EQ(Finish(task), std::nullopt);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(status, 404);
        EXPECT_EQ(body, "{\"statusCode\":404,\"message\":\"not found\"}");
    }
    // Without a callback, and with no event module to fire on: logged, nothing raised.
    EXPECT_EQ(Finish(Http::Get(http.Url("/missing"))), std::nullopt);
    EXPECT_EQ(Finish(Http::Post(http.Url("/missing"))), std::nullopt);
}

// An exception from the caller's own callback is not swallowed like a request failure: it faults
// the task. The test therefore pumps the task itself, since Finish reports a faulted task as a
// test failure.
TEST_F(HttpCalls, ACallbackThatThrowsReachesTheCaller) {
    LoopbackServer http;
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    http.Start();
    auto task = Http::Get(http.Url("/missing"), {}, [](const Engine::WebRequestException&) {
        throw System::InvalidOperationException("from the callback");
    });
    ASSERT_TRUE(RunUntilDone(task));
    EXPECT_THROW(task.Result(), System::InvalidOperationException);
}

// Tests the decision on its own, with no server or fixture: MakeErrorEvent returns null when
// nothing should fire, and the flag tells it whether the failed call was a POST.
TEST(HttpErrorEvent, TheErrorBodyDecidesWhetherAnEventIsMade) {
    struct Case {
        const char* body;
        bool post;
        bool fires;
        const char* message;
    };
    // GET and POST part ways on an empty message: with "message":"" a GET makes an event with
    // empty text and a POST makes none. An empty body, HTML, an array or a numeric message makes
    // none, and must not throw either.
    const Case cases[] = {
        {"{\"statusCode\":404,\"message\":\"not found\"}", false, true, "not found"},
        {"{\"statusCode\":404,\"message\":\"not found\"}", true, true, "not found"},
        {"{\"statusCode\":400,\"message\":\"\"}", false, true, ""},
        {"{\"statusCode\":400,\"message\":\"\"}", true, false, ""},
        {"{\"statusCode\":400}", true, false, ""},
        {"", false, false, ""},
        {"", true, false, ""},
        {"<html><body>502 Bad Gateway</body></html>", false, false, ""},
        {"<html><body>502 Bad Gateway</body></html>", true, false, ""},
        {"[1,2]", false, false, ""},
        {"{\"message\":5}", false, false, ""},
    };
    for (const auto& c : cases) {
        std::shared_ptr<Http::HttpErrorMessageEvent> e;
        ASSERT_NO_THROW(e = MakeErrorEvent(c.body, c.post)) << c.body;
        EXPECT_EQ(e != nullptr, c.fires) << c.body << (c.post ? " POST" : " GET");
        // The message column matters just for rows that fire, as the other rows have no event to
        // read it from.
        if (e) {
            EXPECT_EQ(e->message, c.message);
        }
    }
}

TEST_F(HttpCalls, PostSendsTheBodyAsJsonOverTheCallersContentTypeAndNoBodyWithoutOne) {
    LoopbackServer http;
    std::mutex m;
    std::vector<std::tuple<std::string, std::string, std::string, std::string>> seen;  // type, body, length, extra
    http.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        // The handler runs on the server's side while the test thread waits, so the shared list is
        // guarded.
        std::lock_guard lock(m);
        seen.emplace_back(req.get_header_value("Content-Type"), req.body, req.get_header_value("Content-Length"),
                          req.get_header_value("X-Extra"));
        res.set_content("ok", "text/plain");
    });
    http.Start();
    // The caller's text/plain must lose to application/json when a body object is sent, while the
    // unrelated X-Extra header must arrive unchanged.
    Http::Headers headers = {{"Content-Type", "text/plain"}, {"X-Extra", "1"}};
    Greeting body{"你好", 3};
    EXPECT_EQ(Finish(Http::Post(http.Url("/echo"), headers, body)), OptionalText("ok"));
    EXPECT_EQ(Finish(Http::Post(http.Url("/echo"), {{"X-Extra", "2"}})), OptionalText("ok"));
    // The list is read without the lock because both calls have finished by now. The size check
    // also protects the indexing below.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(std::get<0>(seen[0]), "application/json");
    EXPECT_EQ(std::get<1>(seen[0]), "{\"text\":\"你好\",\"count\":3}");
    EXPECT_EQ(std::get<3>(seen[0]), "1");
    // A missing header reads as an empty string, so this shows that a POST without a body object
    // sends no content type, even though other headers were given.
    EXPECT_EQ(std::get<0>(seen[1]), "");
    EXPECT_EQ(std::get<1>(seen[1]), "");
    EXPECT_EQ(std::get<3>(seen[1]), "2");
}

TEST_F(HttpCalls, InjectedHeadersAndOtherSchemesAreRefusedWithoutARequest) {
    LoopbackServer http;
    std::atomic<int> requests{0};
    http.server().Get("/any", [&](const httplib::Request&, httplib::Response& res) { ++requests; res.set_content("x", "text/plain"); });
    http.server().Post("/any", [&](const httplib::Request&, httplib::Response& res) { ++requests; res.set_content("x", "text/plain"); });
    http.Start();
    int callbacks = 0;
    auto callback = [&](const Engine::WebRequestException&) { ++callbacks; };
    // The refused inputs are a line break in a header value, a line break in a header name, a
    // colon in a header name, and two schemes other than HTTP. Each yields nullopt like a failed
    // request, but is stopped before anything is sent.
    EXPECT_EQ(Finish(Http::Get(http.Url("/any"), {{"X-A", "v\r\nX-Evil: 1"}}, callback)), std::nullopt);
    EXPECT_EQ(Finish(Http::Post(http.Url("/any"), {{"X-A\r\nX-B", "v"}}, Greeting{}, callback)), std::nullopt);
    EXPECT_EQ(Finish(Http::Get(http.Url("/any"), {{"X:A", "v"}})), std::nullopt);
    EXPECT_EQ(Finish(Http::Get("file:///etc/passwd")), std::nullopt);
    EXPECT_EQ(Finish(Http::Post("ftp://127.0.0.1/x")), std::nullopt);
    EXPECT_EQ(requests.load(), 0);
    EXPECT_EQ(callbacks, 0);  // not a request failure: logged only
    // Five refused calls must leave at least five log lines. More are allowed, since other engine
    // lines land in the same list.
    EXPECT_GE(Lines().size(), 5u);
    // The refusal is logged without repeating the offending header text, in the log lines as well
    // as in the crash reports.
    EXPECT_EQ(Everything().find("X-Evil"), std::string::npos);
}

TEST_F(HttpCalls, AStalledServerEndsTheCallAtTheLimit) {
    LoopbackServer http;
    std::atomic<bool> release{false};
    auto stall = [&](const httplib::Request&, httplib::Response& res) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // Holds the response back until the test releases it. The ten-second bound lets the
        // handler end by itself if the test stops before reaching the release.
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("late", "text/plain");
    };
    http.server().Get("/stall", stall);
    http.server().Post("/stall", stall);
    http.Start();
    // Pins the default limit as it stands after the fixture's reset, then shortens it so that both
    // stalled calls end in a fraction of a second.
    EXPECT_EQ(Engine::WebRequest::stallTimeoutSeconds(), 30.0);
    Engine::WebRequest::SetStallTimeoutSeconds(0.3);
    std::string error;
    EXPECT_EQ(Finish(Http::Get(http.Url("/stall"), {}, [&](const Engine::WebRequestException& e) { error = e.error(); })),
              std::nullopt);
    EXPECT_EQ(error, "Request timeout");
    EXPECT_EQ(Finish(Http::Post(http.Url("/stall"))), std::nullopt);
    // Lets a handler that is still sleeping leave its loop at the next 5 ms step instead of
    // holding up the server for the rest of its ten seconds.
    release = true;
}

TEST_F(HttpCalls, FailureLinesShowNeitherTheQueryNorAHeaderValue) {
    LoopbackServer http;
    http.server().Get("/fail", [](const httplib::Request&, httplib::Response& res) {
        res.status = 500;
        res.set_content("{\"message\":\"boom\"}", "application/json");
    });
    http.Start();
    EXPECT_EQ(Finish(Http::Get(http.Url("/fail?token=q-secret-1"), {{"Authorization", "Bearer h-secret-2"}})),
              std::nullopt);
    EXPECT_EQ(Finish(Http::Post(http.Url("/fail?token=q-secret-1"), {{"X-Key", "h-secret-3"}}, Greeting{})),
              std::nullopt);
    const std::string all = Everything();
    // The address without its query must be present. This proves that the failure was logged at
    // all, so the absence checks below cannot pass on an empty log.
    EXPECT_NE(all.find(http.Url("/fail")), std::string::npos) << all;
    for (const char* secret : {"q-secret-1", "h-secret-2", "h-secret-3"})
        EXPECT_EQ(all.find(secret), std::string::npos) << secret;
}

TEST_F(HttpCalls, RandomErrorBodiesNeverRaise) {
    // A fixed seed makes each run produce the same bodies, so a failing index can be reproduced.
    std::mt19937 rng(1717);
    // Besides JSON fragments the pieces hold bytes that are not valid UTF-8, a cut-off escape,
    // half of a surrogate pair and a number too large for a double.
    const std::vector<std::string> pieces = {"{",  "}",  "[",  "]",   "\"message\"", ":",   ",",   "\"",
                                             "1",  "null", "true", "\xff", "\xc3",     "\\u", "\\ud800", "message",
                                             " ",  "{\"message\":", "\"statusCode\":", "1e999", "-"};
    auto randomBody = [&] {
        std::string body;
        // Kind 0 is up to 4999 opening brackets, to strain recursion in the parser. Kind 1 puts
        // the random pieces behind a well-formed "message" key, so that the damage sits in the
        // value. The other two kinds are the bare pieces, up to 29 of them.
        const int kind = static_cast<int>(rng() % 4);
        if (kind == 0) return std::string(static_cast<std::size_t>(rng() % 5000), '[');  // deep nesting
        const int n = static_cast<int>(rng() % 30);
        for (int i = 0; i < n; ++i) body += pieces[rng() % pieces.size()];
        if (kind == 1) body = "{\"statusCode\":1,\"message\":" + body + "}";
        return body;
    };
    // Each rejected body is logged with a crash-report capture, which is what costs here.
    for (int i = 0; i < 400; ++i) {
        const std::string body = randomBody();
        // The same body goes through both verbs, as their rules for an empty message differ.
        for (bool post : {false, true}) ASSERT_NO_THROW(MakeErrorEvent(body, post)) << i;
    }

    LoopbackServer http;
    std::mutex m;
    std::string next;
    auto reply = [&](const httplib::Request&, httplib::Response& res) {
        std::lock_guard lock(m);
        res.status = 400;
        res.set_content(next, "application/json");
    };
    http.server().Get("/r", reply);
    http.server().Post("/r", reply);
    http.Start();
    for (int i = 0; i < 40; ++i) {
        {
            // The lock must be dropped before the call below: the handler takes the same mutex to
            // read the body, so holding it while waiting would block the reply.
            std::lock_guard lock(m);
            next = randomBody();
        }
        // Even rounds use GET and odd rounds POST. With status 400 the result must be nullopt
        // whatever the body holds, and Finish also checks that nothing was raised.
        EXPECT_EQ(Finish(i % 2 ? Http::Post(http.Url("/r")) : Http::Get(http.Url("/r"))), std::nullopt) << i;
    }
}

class StreamDownloads : public UtilityHttpTestSupport::WebCallTest {};

// Unlike Http::Get, a failed download is the caller's to handle: the exception comes out of Result
// with its status.
TEST_F(StreamDownloads, RemoteDownloadReturnsTheBodyAndRaisesFailures) {
    LoopbackServer http;
    http.server().Get("/ok", [](const httplib::Request&, httplib::Response& res) { res.set_content("text body", "text/plain"); });
    http.server().Get("/bad", [](const httplib::Request&, httplib::Response& res) { res.status = 500; });
    http.Start();
    auto ok = Utility::Stream::RemoteDownload(http.Url("/ok"));
    ASSERT_TRUE(RunUntilDone(ok));
    EXPECT_EQ(ok.Result(), "text body");
    auto bad = Utility::Stream::RemoteDownload(http.Url("/bad"));
    ASSERT_TRUE(RunUntilDone(bad));
    try {
        bad.Result();
        ADD_FAILURE() << "a 500 did not raise";
    } catch (const Engine::WebRequestException& e) {
        EXPECT_EQ(e.responseCode(), 500);
    }
    auto empty = Utility::Stream::RemoteDownload("");
    // An empty address is rejected at once, so the task is complete without pumping the engine,
    // yet the error still arrives through Result and not from the call itself.
    ASSERT_TRUE(empty.IsCompleted());
    EXPECT_THROW(empty.Result(), System::ArgumentException);
}

TEST_F(StreamDownloads, EditorDownloadReadsOnlyInTheEditor) {
    const auto file = _root / "note.txt";
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // anything reads the file.
    std::ofstream(file) << "line one\nline two";
    auto refused = Utility::Stream::EditorDownload(file.string());
    // Outside the editor the task comes back already faulted, even though the file exists and
    // could be read.
    ASSERT_TRUE(refused.IsCompleted());
    try {
        refused.Result();
        ADD_FAILURE() << "read outside the editor";
    } catch (const System::Exception& e) {
        EXPECT_STREQ(e.what(), "EditorDownloadText is not supported in non-editor mode");
    }
    // No file access at all: a path that would fail to open gives the same text.
    auto missing = Utility::Stream::EditorDownload((_root / "absent").string());
    ASSERT_TRUE(missing.IsCompleted());
    EXPECT_THROW(missing.Result(), System::Exception);

    // From here the same call is allowed. It now needs pumping to finish, and a file that is
    // absent becomes an exception from Result.
    Engine::Application::SetPlatform(Engine::RuntimePlatform::LinuxEditor);
    auto read = Utility::Stream::EditorDownload(file.string());
    ASSERT_TRUE(RunUntilDone(read));
    EXPECT_EQ(read.Result(), "line one\nline two");
    auto absent = Utility::Stream::EditorDownload((_root / "absent").string());
    ASSERT_TRUE(RunUntilDone(absent));
    EXPECT_THROW(absent.Result(), System::Exception);
}

} // namespace UtilityHttpTests
