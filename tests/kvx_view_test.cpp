// kvx view's server as a browser and an attacker meet it: the gate in front of every
// request, the API's answers, uploads and downloads, malformed requests, the end.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <thread>

#include "kit/command_kit.h"
#include "kit/folder_kit.h"
#include "kit/view_kit.h"

namespace {

// Starts kvx view as a process and talks to it over HTTP, as a page would. Set-up points TMPDIR at
// a folder of the test before a view starts, so that what the view leaves there can be checked. A
// capture goes on after its POST is answered, so captureOnce() posts and stateWhen() then asks for
// /api/state until the capture has ended and its trace is there. Requests that test the gate are
// sent with headers of their own, while view.client() makes requests that the gate lets through.
class ViewServerTest : public kit::FolderTest {
protected:
    void SetUp() override {
        kit::FolderTest::SetUp();
        std::filesystem::create_directories(folder / "tmp");
        // The view inherits the environment when it starts, so this has to come before any
        // view.start().
        setenv("TMPDIR", file("tmp").c_str(), 1);
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        kit::FolderTest::TearDown();
    }

    // The state once `done` holds of it, within ten seconds.
    template <class Done>
    nlohmann::json stateWhen(Done done) {
        auto client = view.client();
        const auto begin = std::chrono::steady_clock::now();
        // An answer that fails or is not 200 is simply asked for again. The clock is a steady one,
        // so a change of the system time neither shortens nor stretches the ten seconds.
        while (std::chrono::steady_clock::now() - begin < std::chrono::seconds(10)) {
            auto answer = client.Get("/api/state");
            if (answer && answer->status == 200) {
                nlohmann::json state = nlohmann::json::parse(answer->body);
                if (done(state)) return state;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // ADD_FAILURE marks the test as failed and goes on, since an ASSERT cannot be used in a
        // function that returns a value. The caller gets a null state and has to look for it, as
        // captureOnce() does.
        ADD_FAILURE() << "the state never came";
        return nullptr;
    }

    // CH1 captured once; its trace's id.
    int captureOnce() {
        auto answer = view.client().Post("/api/single", R"({"sources":["CH1"]})", "application/json");
        EXPECT_TRUE(answer && answer->status == 200) << (answer ? answer->body : "no answer");
        // Not running alone would also hold before the capture has begun; the trace shows that it
        // has been made.
        nlohmann::json state = stateWhen([](const nlohmann::json& s) { return !s["running"] && !s["traces"].empty(); });
        return state.is_null() ? -1 : int(state["traces"][0]["id"]);
    }

    kit::ViewProcess view;
};

TEST_F(ViewServerTest, EveryRequestNeedsTheTokenForThisServersOwnAddress) {
    // An ASSERT inside start() leaves only start(). This wrapper ends the test too, so nothing is
    // asked of a view that did not start.
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    struct Case {
        const char* what;
        httplib::Headers headers;
        std::string path;
        int status;
    };
    const std::string cookie = view.cookie();
    // The right cookie name with another value, so the refusal has to come from comparing the
    // token and not from a missing cookie.
    const std::string wrong = "kvx_view_token_" + std::to_string(view.port) + "=" + std::string(64, '0');
    // No token at all is 401, every other refusal here is 403. The cases of a foreign Host or
    // Origin carry the right cookie, so that header alone can be the cause. In the last case
    // another cookie comes first, so the token has to be found by name among several.
    const std::vector<Case> cases = {
        {"no token", {}, "/api/state", 401},
        {"no token for the page either", {}, "/", 401},
        {"a wrong token in the query", {}, "/api/state?token=" + std::string(64, 'a'), 403},
        {"a wrong token in the cookie", {{"Cookie", wrong}}, "/api/state", 403},
        {"a token cut short", {{"Cookie", cookie.substr(0, cookie.size() - 1)}}, "/api/state", 403},
        {"a foreign Host (DNS rebinding)", {{"Cookie", cookie}, {"Host", "attacker.example:" + std::to_string(view.port)}}, "/api/state", 403},
        {"the right host at another port", {{"Cookie", cookie}, {"Host", "127.0.0.1:1"}}, "/api/state", 403},
        {"a foreign Origin", {{"Cookie", cookie}, {"Origin", "http://attacker.example"}}, "/api/state", 403},
        {"an Origin of another scheme", {{"Cookie", cookie}, {"Origin", "https://" + view.host()}}, "/api/state", 403},
        {"the null Origin", {{"Cookie", cookie}, {"Origin", "null"}}, "/api/state", 403},
        {"the token's cookie", {{"Cookie", cookie}}, "/api/state", 200},
        {"the page's own Origin", {{"Cookie", cookie}, {"Origin", "http://" + view.host()}}, "/api/state", 200},
        {"localhost as the Host", {{"Cookie", "a=1; " + cookie}, {"Host", "localhost:" + std::to_string(view.port)}}, "/api/state", 200},
    };
    for (const Case& c : cases) {
        httplib::Client client("127.0.0.1", view.port);
        auto answer = client.Get(c.path.c_str(), c.headers);
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->status, c.status) << c.what << ": " << answer->body;
        if (c.status != 200) {
            EXPECT_TRUE(kit::contains(answer->body, "\"error\"")) << c.what;
        }
    }
    // A refused POST changes nothing: the capture does not start.
    httplib::Client stranger("127.0.0.1", view.port);
    // The cookie is right here too, so only the Origin stands between this request and a capture.
    auto refused = stranger.Post("/api/run", {{"Origin", "http://attacker.example"}, {"Cookie", cookie}},
                                 R"({"sources":["CH1"]})", "application/json");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 403);
    EXPECT_EQ(view.client().Get("/api/state")->body.find("\"running\":true"), std::string::npos);
}

// A browser keeps one cookie of a name for 127.0.0.1 whatever the port: two views
// opened in it each keep their own token.
TEST_F(ViewServerTest, TwoViewsOpenedInOneBrowserEachKeepTheirToken) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    std::filesystem::create_directories(folder / "second");
    kit::ViewProcess second;
    ASSERT_NO_FATAL_FAILURE(second.start(file("second")));
    std::map<std::string, std::string> jar;  // the browser's cookies of 127.0.0.1, by name
    for (const kit::ViewProcess* each : {&view, &second}) {
        httplib::Client client("127.0.0.1", each->port);
        auto answer = client.Get(("/?token=" + each->token).c_str());
        ASSERT_TRUE(answer);
        const std::string set = answer->get_header_value("Set-Cookie");
        // Set-Cookie holds name=value and then attributes after a semicolon. The first cut keeps
        // the pair, and the next line splits it at its first equals sign.
        const std::string pair = set.substr(0, set.find(';'));
        // As in a browser, a cookie of the same name replaces the earlier one. With one name for
        // both views the first token would be lost here and the first view would refuse the
        // request below; the port in the name prevents that.
        jar[pair.substr(0, pair.find('='))] = pair.substr(pair.find('=') + 1);
    }
    std::string cookies;
    for (const auto& [name, value] : jar) cookies += (cookies.empty() ? "" : "; ") + name + "=" + value;
    for (const kit::ViewProcess* each : {&view, &second}) {
        httplib::Client client("127.0.0.1", each->port);
        auto answer = client.Get("/api/state", {{"Cookie", cookies}});
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200) << each->port << ": " << answer->body;
    }
}

TEST_F(ViewServerTest, TheFirstAddressSetsTheTokenAsACookieAndLeavesItOutOfTheAddressBar) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    httplib::Client client("127.0.0.1", view.port);
    auto answer = client.Get(("/?token=" + view.token).c_str());
    ASSERT_TRUE(answer);
    // The client does not follow redirects unless told to, so the 303 itself is seen. Going on to
    // "/" leaves an address without the token, and the cookie takes its place.
    EXPECT_EQ(answer->status, 303);
    EXPECT_EQ(answer->get_header_value("Location"), "/");
    const std::string cookie = answer->get_header_value("Set-Cookie");
    EXPECT_TRUE(kit::contains(cookie, view.cookie())) << cookie;
    EXPECT_TRUE(kit::contains(cookie, "HttpOnly")) << cookie;
    EXPECT_TRUE(kit::contains(cookie, "SameSite=Strict")) << cookie;
    auto page = view.client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_TRUE(kit::contains(page->body, "<script src=\"/uPlot.iife.min.js\">"));
    EXPECT_TRUE(kit::contains(page->get_header_value("Content-Security-Policy"), "default-src 'self'"));
    // The plotting library is served from the command itself.
    auto library = view.client().Get("/uPlot.iife.min.js");
    ASSERT_TRUE(library);
    EXPECT_EQ(library->status, 200);
    EXPECT_TRUE(kit::contains(library->body, "uPlot"));
    EXPECT_EQ(view.client().Get("/etc/passwd")->status, 404);
    EXPECT_EQ(view.client().Get("/../../etc/passwd")->status, 404);
}

TEST_F(ViewServerTest, TheStateOffersTheScopesSourcesAndACaptureAddsItsTrace) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    nlohmann::json state = nlohmann::json::parse(view.client().Get("/api/state")->body);
    EXPECT_EQ(state["scope"], "kvx910 at GPIB0::1");
    EXPECT_TRUE(state["canCapture"]);
    ASSERT_FALSE(state["sources"].empty());
    EXPECT_EQ(state["sources"][0]["name"], "CH1");
    EXPECT_TRUE(state["sources"][0]["enabled"]);
    const int id = captureOnce();
    ASSERT_GT(id, 0);
    state = nlohmann::json::parse(view.client().Get("/api/state")->body);
    EXPECT_EQ(state["captures"], 1);
    EXPECT_EQ(state["traces"][0]["name"], "CH1");
    EXPECT_EQ(state["traces"][0]["points"], 1000);
    EXPECT_GT(double(state["seconds"]), 0.9);  // the board's wait, on the virtual clock

    const std::string trace = "/api/traces/" + std::to_string(id);
    // 1000 points in 100 columns are 10 points to a column. Each column gives two values of 4
    // bytes, so the body is a header of 64 bytes and 800 more, 864 in all.
    auto whole = view.client().Get((trace + "/levels?columns=100").c_str());
    ASSERT_TRUE(whole);
    ASSERT_EQ(whole->status, 200);
    ASSERT_EQ(whole->body.size(), 64u + 2 * 100 * 4);  // reduced: the lowest and highest of each column
    EXPECT_EQ(whole->body.substr(0, 4), "KVXT");
    uint32_t flags = 0, values = 0, points = 0;
    // The header's numbers are copied out with memcpy, as the bytes of a string need not be
    // aligned for uint32_t. The count at 12 is of columns here, 100 and not 200, while the one at
    // 16 is of the record's points before they are reduced.
    std::memcpy(&flags, whole->body.data() + 8, 4);
    std::memcpy(&values, whole->body.data() + 12, 4);
    std::memcpy(&points, whole->body.data() + 16, 4);
    EXPECT_EQ(flags, 3u);
    EXPECT_EQ(values, 100u);
    EXPECT_EQ(points, 1000u);
    // A zoomed range point for point: 1 ms to 2 ms of 10 us points.
    auto zoomed = view.client().Get((trace + "/levels?columns=800&from=0.001&to=0.002").c_str());
    ASSERT_TRUE(zoomed);
    std::memcpy(&flags, zoomed->body.data() + 8, 4);
    std::memcpy(&values, zoomed->body.data() + 12, 4);
    EXPECT_EQ(flags, 0u);
    // Points 100 to 200 are asked for. Being fewer than the 800 columns, they are not reduced and
    // each has one value, so the body is 64 + 404 = 468 bytes.
    EXPECT_EQ(values, 101u);  // 1 ms and 2 ms both in
    EXPECT_EQ(zoomed->body.size(), 64u + 101 * 4);

    // The host's measures of the record, and of a zoomed part of it.
    const auto measuresOf = [&](const std::string& query) {
        nlohmann::json answer = nlohmann::json::parse(view.client().Get((trace + "/measurements" + query).c_str())->body);
        std::map<std::string, nlohmann::json> byName;
        for (const auto& m : answer["measures"]) byName[m["name"]] = m;
        return std::make_pair(int(answer["points"]), byName);
    };
    auto [wholeCount, measured] = measuresOf("");
    EXPECT_EQ(wholeCount, 1000);
    EXPECT_DOUBLE_EQ(double(measured["minimum"]["value"]), -1.5);
    EXPECT_DOUBLE_EQ(double(measured["maximum"]["value"]), 1.5);
    EXPECT_DOUBLE_EQ(double(measured["peak_to_peak"]["value"]), 3.0);
    // A sine of amplitude 1.5 has an rms of 1.5 / 1.4142, about 1.061. The record of 1000 points
    // at 10 us lasts 10 ms, ten whole cycles at 1000 Hz.
    EXPECT_NEAR(double(measured["rms"]["value"]), 1.5 / std::sqrt(2.0), 0.01);
    EXPECT_NEAR(double(measured["frequency"]["value"]), 1000, 1);
    EXPECT_EQ(measured["frequency"]["unit"], "Hz");
    // A quarter period (0 to 250 us) holds no whole cycle.
    auto [part, partMeasured] = measuresOf("?from=0&to=0.00025");
    // 250 us at 10 us a point is points 0 to 25, so 26 with both ends.
    EXPECT_EQ(part, 26);
    EXPECT_TRUE(partMeasured["frequency"].contains("absent")) << partMeasured["frequency"];
    EXPECT_NEAR(double(partMeasured["minimum"]["value"]), 0, 1e-9);

    // Three kinds of refusal follow: 404 for a trace that is not there, 400 for a bound that is
    // not a number, and 409 for a request that is well formed but cannot be carried out.
    EXPECT_EQ(view.client().Get("/api/traces/99/levels")->status, 404);
    EXPECT_EQ(view.client().Get((trace + "/levels?from=soon").c_str())->status, 400);
    auto noSource = view.client().Post("/api/run", R"({"sources":[]})", "application/json");
    EXPECT_EQ(noSource->status, 409);
    EXPECT_TRUE(kit::contains(noSource->body, "choose a source"));
}

TEST_F(ViewServerTest, ADownloadedIsfIsTheFileThatKvxAcquireWrites) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    const int id = captureOnce();
    ASSERT_GT(id, 0);
    auto isf = view.client().Get(("/api/traces/" + std::to_string(id) + "/file.isf").c_str());
    ASSERT_TRUE(isf);
    ASSERT_EQ(isf->status, 200);
    EXPECT_EQ(isf->get_header_value("Content-Disposition"), "attachment; filename=\"ch1.isf\"");
    // The command gets a state folder of its own, so nothing that the running view remembers can
    // touch its result.
    const kit::CommandRun acquired =
        kit::runKvx("--sim-time virtual --state-dir '" + file("state2") + "' acquire CH1 -o '" + file("ch1.isf") + "'");
    ASSERT_EQ(acquired.status, 0) << acquired.output;
    EXPECT_EQ(isf->body, kit::fileText(file("ch1.isf")));
    auto csv = view.client().Get(("/api/traces/" + std::to_string(id) + "/file.csv").c_str());
    ASSERT_TRUE(csv);
    EXPECT_EQ(std::count(csv->body.begin(), csv->body.end(), '\n'), 1001);
    auto svg = view.client().Get(("/api/traces/" + std::to_string(id) + "/file.svg").c_str());
    ASSERT_TRUE(svg);
    EXPECT_TRUE(kit::contains(svg->body, "kvx910, source CH1")) << svg->body.substr(0, 600);
    // Nothing of the download stays in the scratch folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "tmp"))
        EXPECT_FALSE(entry.is_regular_file()) << entry.path();
}

TEST_F(ViewServerTest, AnUploadIsReadByTheDriverAndOneOverTheBoundIsRefusedUnread) {
    const kit::CommandRun acquired =
        kit::runKvx("--sim-time virtual --state-dir '" + file("state2") + "' acquire CH2 -o '" + file("ch2.isf") + "'");
    ASSERT_EQ(acquired.status, 0) << acquired.output;
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    auto opened = view.client().Post("/api/open?name=../../ch2.isf", kit::fileText(file("ch2.isf")),
                                     "application/octet-stream");
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->status, 200) << opened->body;
    // Only the last part of the name is kept, so ../../ch2.isf is shown as ch2.isf and its folders
    // lead nowhere.
    EXPECT_TRUE(kit::contains(opened->body, "\"opened\":\"ch2.isf\"")) << opened->body;
    nlohmann::json state = nlohmann::json::parse(view.client().Get("/api/state")->body);
    ASSERT_EQ(state["traces"].size(), 1u);
    EXPECT_EQ(state["traces"][0]["source"], "ch2.isf");
    EXPECT_FALSE(state["traces"][0]["fromScope"]);

    auto garbage = view.client().Post("/api/open?name=notes.isf", "not a waveform", "application/octet-stream");
    ASSERT_TRUE(garbage);
    EXPECT_EQ(garbage->status, 422);
    EXPECT_TRUE(kit::contains(garbage->body, "notes.isf is not an ISF waveform file")) << garbage->body;

    // The length alone refuses it: the server answers before any of the body comes.
    const std::string tooLarge = view.raw("POST /api/open?name=big.isf HTTP/1.1\r\nHost: " + view.host() +
                                          "\r\nCookie: " + view.cookie() +
                                          "\r\nContent-Length: 67108865\r\n\r\n");
    // 67108865 is 64 * 1024 * 1024 + 1, one byte over 64 MiB. Nothing follows the headers, so a
    // server that tried to read the body first would still be waiting for it.
    EXPECT_EQ(tooLarge.rfind("HTTP/1.1 413", 0), 0u) << tooLarge;
    // 70000 bytes are far below 64 MiB, so a JSON request has a smaller bound than a file. Spaces
    // alone are no JSON, and 413 rather than 400 shows that the size is looked at first.
    auto bigJson = view.client().Post("/api/run", std::string(70000, ' '), "application/json");
    ASSERT_TRUE(bigJson);
    EXPECT_EQ(bigJson->status, 413);
    // The body is not gzip data, so 415 shows that the header decides and that nothing had to be
    // unpacked.
    auto compressed = view.client().Post("/api/open?name=a.isf", {{"Content-Encoding", "gzip"}}, "xxxx",
                                         "application/octet-stream");
    ASSERT_TRUE(compressed);
    EXPECT_EQ(compressed->status, 415);
    EXPECT_EQ(nlohmann::json::parse(view.client().Get("/api/state")->body)["traces"].size(), 1u);
}

TEST_F(ViewServerTest, FilesGivenOrUploadedAsIsfOrCsvBecomeTracesTheDriverCanSave) {
    const kit::CommandRun acquired = kit::runKvx("--sim-time virtual --state-dir '" + file("state2") +
                                                 "' acquire CH2 -o '" + file("ch2.isf") + "' --csv '" + file("ch2.csv") + "'");
    ASSERT_EQ(acquired.status, 0) << acquired.output;
    // One of the files given is missing, yet the view starts; the missing one is only named on its
    // error output.
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string(), {}, {file("ch2.isf"), file("missing.isf")}));
    EXPECT_TRUE(kit::contains(view.process.errors(), "missing.isf")) << view.process.errors();
    auto opened = view.client().Post("/api/open?name=ch2.csv", kit::fileText(file("ch2.csv")), "text/csv");
    ASSERT_TRUE(opened);
    ASSERT_EQ(opened->status, 200) << opened->body;
    // The heading and the first row are good. The x in the second row's time makes the view refuse
    // the whole file, not only that row.
    auto broken = view.client().Post("/api/open?name=notes.csv", "time_s,value_V\n0,1\nx,2\n", "text/csv");
    ASSERT_TRUE(broken);
    EXPECT_EQ(broken->status, 422);
    EXPECT_TRUE(kit::contains(broken->body, "notes.csv: ")) << broken->body;

    nlohmann::json state = nlohmann::json::parse(view.client().Get("/api/state")->body);
    ASSERT_EQ(state["traces"].size(), 2u);
    EXPECT_EQ(state["traces"][0]["source"], "ch2.isf");
    EXPECT_EQ(state["traces"][1]["source"], "ch2.csv");
    EXPECT_EQ(state["traces"][1]["points"], 1000);
    // The table has only times and values, so the interval has to come from the time column: rows
    // 10 us apart give 1e-5.
    EXPECT_DOUBLE_EQ(double(state["traces"][1]["sampleInterval"]), 1e-5);
    // The table's square wave keeps its extremes, and the driver saves it as ISF.
    const std::string table = "/api/traces/" + std::to_string(int(state["traces"][1]["id"]));
    nlohmann::json measured = nlohmann::json::parse(view.client().Get((table + "/measurements").c_str())->body);
    std::map<std::string, double> values;
    // A measure without a value is left out. Asking the map for it then gives 0, which fails the
    // checks against 1 and -1.
    for (const auto& m : measured["measures"])
        if (m.contains("value")) values[m["name"]] = m["value"];
    EXPECT_NEAR(values["maximum"], 1.0, 1e-9);
    EXPECT_NEAR(values["minimum"], -1.0, 1e-9);
    auto isf = view.client().Get((table + "/file.isf").c_str());
    ASSERT_TRUE(isf);
    EXPECT_EQ(isf->status, 200) << isf->body;
    EXPECT_EQ(isf->body.substr(0, 1), ":");
    EXPECT_EQ(isf->get_header_value("Content-Disposition"), "attachment; filename=\"ch2.isf\"");
}

// A file's name may be any bytes; the state and the events still are JSON, the name
// shown as the terminal shows it.
TEST_F(ViewServerTest, AFileNameThatIsNotUtf8ReachesThePageAsJson) {
    // The bytes 0xff and 0xfe occur in no UTF-8 text, and nlohmann::json by default throws when it
    // is asked to write such a string. The name has to be turned into plain characters before it
    // goes into the state.
    const std::string name = "ch\xff\xfe.isf";
    const kit::CommandRun acquired =
        kit::runKvx("--sim-time virtual --state-dir '" + file("state2") + "' acquire CH1 -o '" + file(name) + "'");
    ASSERT_EQ(acquired.status, 0) << acquired.output;
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string(), {}, {file(name)}));
    auto answer = view.client().Get("/api/state");
    ASSERT_TRUE(answer);
    ASSERT_EQ(answer->status, 200) << answer->body;
    const nlohmann::json state = nlohmann::json::parse(answer->body);
    ASSERT_EQ(state["traces"].size(), 1u) << answer->body;
    EXPECT_EQ(state["traces"][0]["source"], "ch\\xff\\xfe.isf");
    // A name the upload gives, refused, is said in JSON too.
    auto refused = view.client().Post("/api/open?name=n%FF.csv", "time_s,value_V\nx,1\n", "text/csv");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 422);
    // accept() tells whether the text is JSON without throwing, and it also turns down bytes that
    // are not UTF-8.
    EXPECT_TRUE(nlohmann::json::accept(refused->body)) << refused->body;
}

TEST_F(ViewServerTest, AMalformedRequestIsAnswered400AndTheServerGoesOnServing) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    // In turn: no proper request line, a word too many after an unknown version, and a header
    // without its colon. They go through raw(), since an HTTP client would not write them.
    const std::vector<std::string> malformed = {
        "GARBAGE\r\n\r\n",
        "GET /api/state HTTP/9.9 extra\r\n\r\n",
        "GET /api/state HTTP/1.1\r\nHost " + view.host() + "\r\n\r\n",
    };
    for (const std::string& request : malformed) {
        const std::string reply = view.raw(request);
        EXPECT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << request << " -> " << reply;
    }
    auto body = view.client().Post("/api/single", "{not json", "application/json");
    ASSERT_TRUE(body);
    EXPECT_EQ(body->status, 400);
    auto wrongKind = view.client().Post("/api/send", R"({"trace":"CH1"})", "application/json");
    ASSERT_TRUE(wrongKind);
    EXPECT_EQ(wrongKind->status, 400);
    auto state = view.client().Get("/api/state");
    ASSERT_TRUE(state);
    EXPECT_EQ(state->status, 200);
}

TEST_F(ViewServerTest, SigtermAndCtrlCEndItLeavingNoFilesBehind) {
    for (int signal : {SIGTERM, SIGINT}) {
        kit::ViewProcess running;
        ASSERT_NO_FATAL_FAILURE(running.start(folder.string()));
        auto answer = running.client().Post("/api/run", R"({"sources":["CH1"]})", "application/json");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        // The signal comes after a capture has been started. A result of 0 asks for an orderly
        // end, in which the view takes the signal and clears up, rather than being killed by it.
        EXPECT_EQ(running.process.stop(signal), 0) << strsignal(signal) << running.process.errors();
        EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp")) << strsignal(signal);
    }
}

TEST_F(ViewServerTest, ADialogOrBoxWaitingForThePersonIsCancelledWhenTheViewEnds) {
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string()));
    const int id = captureOnce();
    ASSERT_GT(id, 0);
    auto sending = view.client().Post("/api/send", R"({"trace":)" + std::to_string(id) + "}", "application/json");
    ASSERT_TRUE(sending);
    ASSERT_EQ(sending->status, 200) << sending->body;
    // The Send dialog is on the page: a page that comes now is told of it.
    httplib::Client events("127.0.0.1", view.port);
    std::string stream;
    // The event stream does not end by itself, so the receiver returns false to stop once the text
    // is there. Each piece is added before the search, as the text may come split over two pieces.
    // Stopping early makes the call report an error, so its result is not looked at.
    events.Get("/api/events", {{"Cookie", view.cookie()}},
               [&](const char* data, size_t length) {
                   stream.append(data, length);
                   return stream.find("event: dialog") == std::string::npos;
               });
    EXPECT_TRUE(kit::contains(stream, "event: dialog")) << stream;
    EXPECT_TRUE(kit::contains(stream, "\"caption\":\"Send")) << stream;
    // What needs the driver meanwhile is refused, not left waiting on the person.
    auto download = view.client().Get(("/api/traces/" + std::to_string(id) + "/file.isf").c_str());
    ASSERT_TRUE(download);
    EXPECT_EQ(download->status, 409);
    EXPECT_TRUE(kit::contains(download->body, "waits for an answer")) << download->body;
    const size_t at = stream.find("\"dialog\":");
    ASSERT_NE(at, std::string::npos);
    // The text "dialog": is 9 characters long with its quotes and colon, so at + 9 is the first
    // character after it. stoi reads the digits and stops at what follows; the number names the
    // dialog in the requests below.
    const std::string dialog = std::to_string(std::stoi(stream.substr(at + 9)));
    // Ok with no number in Start At: the driver's box waits for the person, and the
    // request that pressed Ok with it.
    auto typed = view.client().Post("/api/dialog", R"({"dialog":)" + dialog + R"(,"action":"type","id":604,"text":"soon"})",
                                    "application/json");
    ASSERT_TRUE(typed);
    ASSERT_EQ(typed->status, 200) << typed->body;
    // This request is answered only when the box is, which here is when the view ends, so it needs
    // a thread of its own while the test goes on to read the events.
    std::thread pressing([&] {
        view.client().Post("/api/dialog", R"({"dialog":)" + dialog + R"(,"action":"click","id":1})", "application/json");
    });
    std::string boxes;
    events.Get("/api/events", {{"Cookie", view.cookie()}}, [&](const char* data, size_t length) {
        boxes.append(data, length);
        return boxes.find("event: box") == std::string::npos;
    });
    // From here to join() only EXPECT is used: an ASSERT would leave the test with the thread
    // still joinable, and the thread's destructor would then end the whole program.
    EXPECT_TRUE(kit::contains(boxes, "Invalid number")) << boxes;
    EXPECT_EQ(view.process.stop(SIGTERM), 0) << view.process.errors();
    // Joined after the stop, because it is the end of the view that cancels the box. The other way
    // round the test would wait without end.
    pressing.join();
    EXPECT_TRUE(std::filesystem::is_empty(folder / "tmp"));
}

TEST_F(ViewServerTest, AScopeThatDoesNotAnswerIsSaidAndTheFilesAreShownAllTheSame) {
    const kit::CommandRun acquired =
        kit::runKvx("--sim-time virtual --state-dir '" + file("state2") + "' acquire CH1 -o '" + file("ch1.isf") + "'");
    ASSERT_EQ(acquired.status, 0) << acquired.output;
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string(), {"--sim", "silent=1"}, {file("ch1.isf")}));
    EXPECT_TRUE(kit::contains(view.process.errors(), "No KVX91X on GPIB0 address 1")) << view.process.errors();
    nlohmann::json state = nlohmann::json::parse(view.client().Get("/api/state")->body);
    EXPECT_TRUE(state["sources"].empty());  // the Acquire dialog never came
    ASSERT_EQ(state["traces"].size(), 1u);
    // A capture tries, says why it failed and stops; the server goes on.
    auto run = view.client().Post("/api/run", R"({"sources":["CH1"]})", "application/json");
    ASSERT_TRUE(run);
    // 200 means that the run was taken on, not that it worked. The failure shows later, when
    // running is false and no capture has been counted.
    EXPECT_EQ(run->status, 200);
    state = stateWhen([](const nlohmann::json& s) { return !s["running"]; });
    EXPECT_EQ(state["captures"], 0);
    auto isf = view.client().Get(("/api/traces/" + std::to_string(int(state["traces"][0]["id"])) + "/file.isf").c_str());
    ASSERT_TRUE(isf);
    // Saving as ISF needs no scope that answers: the bytes are those of the file given.
    EXPECT_EQ(isf->body, kit::fileText(file("ch1.isf")));
}

TEST_F(ViewServerTest, ListeningBeyondLoopbackIsWarnedOfAndABadAddressRefused) {
    const kit::CommandRun bad = kit::runKvx("view --listen somewhere:80");
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(kit::contains(bad.output, "not a numeric IPv4 or IPv6 address")) << bad.output;
    // The two refusals differ in status: 2 for -i together with view, 1 for an address that cannot
    // be used.
    const kit::CommandRun interactive = kit::runKvx("-i view");
    EXPECT_EQ(interactive.status, 2);
    ASSERT_NO_FATAL_FAILURE(view.start(folder.string(), {}, {"--listen", "0.0.0.0:0"}));
    // The port taken, not the 0 that asked for a free one.
    EXPECT_TRUE(kit::contains(view.process.errors(), "listening at 0.0.0.0:" + std::to_string(view.port) +
                                                         ": anyone who can reach it"))
        << view.process.errors();
    auto answer = view.client().Get("/api/state");
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
}

}  // namespace
