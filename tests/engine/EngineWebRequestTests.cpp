/*
 * Sends real HTTP and HTTPS requests to a server on the loopback address and checks what the
 * client reports for answers, error statuses, redirects, stalls, certificate failures and aborts.
 * A typical test registers handlers, starts the server, builds a request and passes it to the
 * fixture's Send, which starts it and runs engine frames until its task is done. Failures come
 * back as an exception_ptr, which AsWebError turns into a typed error to inspect. Settings such as
 * the stall limit belong to the WebRequest class, so the fixture resets it and the Player around
 * each test. Handlers write what they saw into locals of the test, which are read after the send
 * has finished.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "EngineWebRequestTestSupport.h"
#include "engine/Player.h"
#include "engine/WebRequest.h"
#include "runtime/Exception.h"

namespace EngineWebRequestTests {

using Engine::WebRequest;
using Engine::WebRequestException;
using Engine::WebRequestResult;
using WebTestSupport::LoopbackServer;
using WebTestSupport::RunUntilDone;

class WebRequests : public ::testing::Test {
protected:
    // Player and WebRequest are reset through static calls because requests share both. Doing it
    // before and after each test keeps a leftover request or setting from one test out of the
    // next.
    void SetUp() override {
        Engine::Player::ResetForTests();
        WebRequest::ResetForTests();
    }
    void TearDown() override {
        WebRequest::ResetForTests();
        Engine::Player::ResetForTests();
    }

    // Sends and runs frames until done; the exception, if the request failed.
    static std::exception_ptr Send(const std::shared_ptr<WebRequest>& request) {
        // The send only yields a task; RunUntilDone has to run frames for it to finish. Null is
        // also returned when RunUntilDone gives false, so null alone does not prove success and
        // the tests go on to check the result, status or text.
        auto task = request->SendWebRequest();
        if (!RunUntilDone(task)) return nullptr;
        return task.Exception();
    }
    // Needs a non-null pointer, so callers assert that first. Only a WebRequestException is
    // caught; one of another type leaves this function and fails the test with its own message.
    static const WebRequestException& AsWebError(const std::exception_ptr& e) {
        try {
            std::rethrow_exception(e);
        } catch (const WebRequestException& error) {
            // The caught reference may not outlive the catch block, so a copy is kept for the
            // thread. The returned reference holds until the next call on the same thread, which
            // replaces the copy.
            static thread_local std::unique_ptr<WebRequestException> kept;
            kept = std::make_unique<WebRequestException>(error);
            return *kept;
        }
    }
};

TEST_F(WebRequests, GetPostAndHeadReachTheServerWithTheirHeadersAndBody) {
    LoopbackServer http;
    std::string seenHeader, seenBody, seenType;
    // The server library also runs Get handlers for HEAD requests, so this one serves the last
    // part of the test too and writes seenHeader again there. That is why seenHeader is checked
    // right after the GET.
    http.server().Get("/hello", [&](const httplib::Request& req, httplib::Response& res) {
        seenHeader = req.get_header_value("X-Token");
        res.set_header("X-Reply", "yes");
        res.set_content("hello body", "text/plain");
    });
    http.server().Post("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        seenBody = req.body;
        seenType = req.get_header_value("Content-Type");
        res.set_content("posted", "text/plain");
    });
    http.Start();

    auto get = WebRequest::Get(http.Url("/hello"));
    get->SetRequestHeader("X-Token", "abc");
    ASSERT_EQ(Send(get), nullptr);
    EXPECT_EQ(get->result(), WebRequestResult::Success);
    EXPECT_EQ(get->responseCode(), 200);
    EXPECT_EQ(get->text(), "hello body");
    // The server set "X-Reply"; finding it as "x-reply" shows that the lookup ignores case, as
    // HTTP header names do.
    EXPECT_EQ(get->GetResponseHeader("x-reply"), "yes");
    EXPECT_EQ(get->error(), "");
    EXPECT_EQ(seenHeader, "abc");

    auto post = WebRequest::Post(http.Url("/echo"));
    // The explicit length of 3 keeps the zero byte inside the body. Built from the literal alone,
    // the string would end at "a", and the test could not tell whether binary data survives.
    post->SetUploadData(std::string("a\0b", 3));
    post->SetRequestHeader("Content-Type", "application/octet-stream");
    ASSERT_EQ(Send(post), nullptr);
    EXPECT_EQ(post->text(), "posted");
    EXPECT_EQ(seenBody, std::string("a\0b", 3));
    EXPECT_EQ(seenType, "application/octet-stream");

    auto head = WebRequest::Head(http.Url("/hello"));
    ASSERT_EQ(Send(head), nullptr);
    EXPECT_EQ(head->responseCode(), 200);
    // A HEAD answer carries the status and headers of the GET but no body, so the text is empty
    // although the handler set "hello body".
    EXPECT_EQ(head->text(), "");
}

TEST_F(WebRequests, AnErrorStatusRaisesAProtocolErrorCarryingTheWholeAnswer) {
    LoopbackServer http;
    http.server().Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_header("X-Why", "gone");
        res.set_content("{\"message\":\"not found\"}", "application/json");
    });
    http.Start();
    // The query is there to be left out: the URL in the error must end at "/missing", and the word
    // "secret" must not turn up in the exception's message.
    auto request = WebRequest::Get(http.Url("/missing?secret=1"));
    auto error = Send(request);
    ASSERT_NE(error, nullptr);
    const auto& e = AsWebError(error);
    EXPECT_EQ(e.result(), WebRequestResult::ProtocolError);
    EXPECT_EQ(e.responseCode(), 404);
    // For an error status the error text is the status line, while the body that came with it
    // stays readable through text().
    EXPECT_EQ(e.error(), "HTTP/1.1 404 Not Found");
    EXPECT_EQ(e.text(), "{\"message\":\"not found\"}");
    EXPECT_EQ(e.url(), http.Url("/missing"));
    EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << e.what();
    bool sawHeader = false;
    for (const auto& [n, v] : e.responseHeaders()) sawHeader = sawHeader || (n == "X-Why" && v == "gone");
    EXPECT_TRUE(sawHeader);
    // The request itself keeps the same outcome as the exception, so code that holds only the
    // request can still see why it failed.
    EXPECT_EQ(request->result(), WebRequestResult::ProtocolError);
}

TEST_F(WebRequests, RedirectsAreFollowedWithinHttp) {
    LoopbackServer http;
    http.server().Get("/from", [](const httplib::Request&, httplib::Response& res) { res.set_redirect("/to"); });
    http.server().Get("/to", [](const httplib::Request&, httplib::Response& res) { res.set_content("arrived", "text/plain"); });
    // This redirect leaves HTTP for a local file. Following it would put file content in the
    // answer, so the client has to stop with a connection error.
    http.server().Get("/away", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
    });
    http.Start();
    auto follow = WebRequest::Get(http.Url("/from"));
    ASSERT_EQ(Send(follow), nullptr);
    EXPECT_EQ(follow->text(), "arrived");

    auto away = WebRequest::Get(http.Url("/away"));
    auto error = Send(away);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(AsWebError(error).result(), WebRequestResult::ConnectionError);
    // "root:" is what a password file normally contains, so finding it in the text would mean that
    // the local file had been read.
    EXPECT_EQ(away->text().find("root:"), std::string::npos);
}

TEST_F(WebRequests, BadAddressesMethodsAndHeadersAreRefusedBeforeSending) {
    // Each address breaks a different rule: three schemes other than HTTP, an empty host, no
    // scheme, and a line break that would start a header of its own inside the request.
    for (const char* url : {"file:///etc/passwd", "ftp://127.0.0.1/", "gopher://x/", "http://", "127.0.0.1:80/",
                            "http://127.0.0.1/a\r\nX: y"}) {
        EXPECT_THROW(WebRequest::Get(url), System::ArgumentException) << url;
    }
    // Scheme names ignore case, so the upper-case form is accepted. Method names do not: "get" is
    // refused just below.
    EXPECT_NO_THROW(WebRequest::Get("HTTPS://localhost/"));
    EXPECT_THROW(WebRequest::Create("get", "http://localhost/"), System::ArgumentException);
    // A method holding spaces and a line break would write its own request line, so it is refused
    // when the request is created.
    EXPECT_THROW(WebRequest::Create("GET /x HTTP/1.1\r\n", "http://localhost/"), System::ArgumentException);

    struct Case {
        std::string name, value;
    };
    // The values hold CR LF, a lone LF and a zero byte; the names hold a colon, a CR, nothing at
    // all and a space. Each would end or split a header line in the wrong place.
    const Case bad[] = {{"X-A", "v\r\nX-Injected: 1"}, {"X-A", "v\n"}, {"X-A", std::string("v\0w", 3)},
                        {"X-A: b", "v"},             {"X\rA", "v"},  {"", "v"},
                        {"X A", "v"}};
    for (const auto& c : bad) {
        // A new request per case makes the later check on its headers count for that case alone: a
        // refused header must leave nothing behind.
        auto request = WebRequest::Get("http://localhost/");
        try {
            request->SetRequestHeader(c.name, c.value);
            ADD_FAILURE() << "accepted a bad header";
        } catch (const System::ArgumentException& e) {
            // The refusal names neither part, so it can be logged.
            EXPECT_EQ(std::string(e.what()).find("Injected"), std::string::npos);
        }
        EXPECT_TRUE(request->requestHeaders().empty());
    }
}

TEST_F(WebRequests, AServerThatNeverAnswersEndsAtTheStallLimitButASlowOneIsNotCut) {
    LoopbackServer http;
    std::atomic<bool> release{false};
    // The handler holds its answer until the test sets release. The 10 second deadline ends the
    // wait even if that never happens, so the server thread cannot hang.
    http.server().Get("/stall", [&](const httplib::Request&, httplib::Response& res) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("late", "text/plain");
    });
    http.server().Get("/trickle", [](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain", [](size_t offset, httplib::DataSink& sink) {
            // The offset counts the bytes written so far, so the body ends after 12 calls that
            // write one byte each.
            if (offset >= 12) {
                sink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(120));
            sink.write("x", 1);
            return true;
        });
    });
    http.Start();
    // The limit is on silence, not on total time. It is set on the class, so it covers both
    // requests below.
    WebRequest::SetStallTimeoutSeconds(1.0);

    auto stalled = WebRequest::Get(http.Url("/stall"));
    const auto started = std::chrono::steady_clock::now();
    auto error = Send(stalled);
    // Set before the assertions, because a failing ASSERT returns at once and would leave the
    // handler waiting for its deadline.
    release = true;
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(AsWebError(error).result(), WebRequestResult::ConnectionError);
    EXPECT_EQ(AsWebError(error).error(), "Request timeout");
    // 8 seconds is less than the handler's 10, so passing means the client gave up by itself and
    // was not ended by the late answer.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(8));

    // 12 bytes over about 1.4 s, never 1 s without one.
    auto slow = WebRequest::Get(http.Url("/trickle"));
    slow->SetRequestHeader("Accept-Encoding", "identity");  // a compressing server would hold the bytes back
    ASSERT_EQ(Send(slow), nullptr) << slow->error();
    EXPECT_EQ(slow->text(), std::string(12, 'x'));
}

TEST_F(WebRequests, HttpsChecksThePeerAndTheHostNameAlways) {
    const auto& ca = WebTestSupport::TestCa::Get();
    LoopbackServer https(true);
    https.server().Get("/secure", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("secure body", "text/plain");
    });
    https.Start();

    // Unknown CA: the system store alone does not know the test CA.
    auto unknown = WebRequest::Get(https.Url("/secure"));
    auto error = Send(unknown);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(AsWebError(error).result(), WebRequestResult::ConnectionError);

    // The extra CA is set for the class, so the request that must fail for want of it has to come
    // first.
    WebRequest::SetExtraCaFile(ca.caFile);
    auto trusted = WebRequest::Get(https.Url("/secure"));
    ASSERT_EQ(Send(trusted), nullptr);
    EXPECT_EQ(trusted->text(), "secure body");

    // The certificate names localhost only.
    auto wrongHost = WebRequest::Get(https.Url("/secure", "127.0.0.1"));
    error = Send(wrongHost);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(AsWebError(error).result(), WebRequestResult::ConnectionError);
}

TEST_F(WebRequests, ConnectionFailuresAbortAndSecondSendsAreReported) {
    // A port nobody listens on: bind one, then let it go.
    int port;
    {
        // The inner block matters: the probe is destroyed at its end, which frees the port while
        // its number stays in use below.
        LoopbackServer probe;
        probe.Start();
        port = probe.port();
    }
    auto refused = WebRequest::Get("http://127.0.0.1:" + std::to_string(port) + "/");
    auto error = Send(refused);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(AsWebError(error).result(), WebRequestResult::ConnectionError);
    // A request can be sent once. Even after a failure it takes neither a second send nor new
    // headers; a retry needs a new request.
    EXPECT_THROW(refused->SendWebRequest(), System::InvalidOperationException);
    EXPECT_THROW(refused->SetRequestHeader("A", "b"), System::InvalidOperationException);

    LoopbackServer http;
    std::atomic<bool> release{false};
    http.server().Get("/wait", [&](const httplib::Request&, httplib::Response& res) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!release && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        res.set_content("late", "text/plain");
    });
    http.Start();
    auto aborted = WebRequest::Get(http.Url("/wait"));
    auto task = aborted->SendWebRequest();
    // One frame is run so that the abort meets a request already under way.
    Engine::Player::Step();
    aborted->Abort();
    release = true;
    // No frame runs between Abort and this check, so Abort must complete the task itself and also
    // take the request off the active list.
    ASSERT_TRUE(task.IsCompleted());
    EXPECT_EQ(AsWebError(task.Exception()).error(), "Request aborted");
    EXPECT_EQ(WebRequest::ActiveCount(), 0u);
}

TEST(WebRequestSafeUrl, DropsUserQueryAndFragment) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"https://h/p?key=secret", "https://h/p"},
        {"https://user:pw@h:8/p#frag", "https://h:8/p"},
        {"http://h", "http://h"},
        {"http://h/a@b?c", "http://h/a@b"},
        {"http://h?x@y", "http://h"},
    };
    for (const auto& c : cases) EXPECT_EQ(WebRequest::SafeUrl(c.in), c.out) << c.in;
}

} // namespace EngineWebRequestTests
