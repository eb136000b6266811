/*
 * Serves the page over HTTP and maps its API to calls on the workbench and on the person's
 * dialogs. start() makes the token, binds, fills in the rules that need the bound port, registers
 * the routes and only then lets a thread accept connections. A pre-routing handler judges a
 * request before its route runs. Handlers run on the pool's threads and answer with JSON, a file
 * or an event stream that lasts until the page goes or the hub closes.
 */
#include "host/view/view_server.h"

#include <arpa/inet.h>
#include <httplib.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "host/view/measurements.h"
#include "host/view/page_files.h"
#include "host/view/trace_transfer.h"
#include "host/view/json_text.h"
#include "text/safe_text.h"

namespace view {

namespace {

// A page holds up to six connections, one of them its update stream, for as long as it is open.
constexpr int serverThreads = 32;
// The longest a quiet stream goes without a write; a page that has gone is noticed when a write
// fails.
constexpr auto streamIdle = std::chrono::seconds(10);
constexpr const char* waitingText = "the driver's dialog in the page waits for an answer first";

void answerError(httplib::Response& response, int status, const std::string& text) {
    response.status = status;
    response.set_content(jsonText({{"error", text}}), "application/json");
}

void answerJson(httplib::Response& response, const nlohmann::json& body) {
    response.set_content(jsonText(body), "application/json");
}

// A JSON body, or null after answering 400.
nlohmann::json bodyOf(const httplib::Request& request, httplib::Response& response) {
    // An empty body counts as an empty object, so a POST without one reaches its handler. The last
    // argument turns parse exceptions off; bad text gives a discarded value instead.
    nlohmann::json body = nlohmann::json::parse(request.body.empty() ? "{}" : request.body, nullptr, false);
    if (body.is_discarded() || !body.is_object()) {
        answerError(response, 400, "the body is not a JSON object");
        return nullptr;
    }
    return body;
}

// A number of the query into `value`, left as it is when the query has none; false
// after answering 400.
bool numberParameter(const httplib::Request& request, httplib::Response& response, const char* name, double& value) {
    if (!request.has_param(name)) return true;
    const std::string text = request.get_param_value(name);
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it can't use, so "2e-3" passes and "2e-3s" does not. It
    // also accepts "inf" and "nan" and returns infinity for 1e999, which isfinite() refuses. By
    // then `value` is already overwritten, so a caller must not use it after false.
    if (text.empty() || *end != '\0' || !std::isfinite(value)) {
        answerError(response, 400, std::string(name) + " is not a number");
        return false;
    }
    return true;
}

// The trace of the path's id, or nullptr after answering 404.
std::shared_ptr<const Trace> traceOf(Workbench& bench, const httplib::Request& request, httplib::Response& response) {
    const std::string text = request.matches[1];
    // The route admits digits only, and at most eight of them keep std::stoi within an int, where
    // a longer id would throw. The shared pointer keeps the trace alive until the handler is done
    // with it.
    std::shared_ptr<const Trace> trace = text.size() < 9 ? bench.trace(std::stoi(text)) : nullptr;
    if (!trace) answerError(response, 404, "no such trace");
    return trace;
}

// The points of the query's time range (from, to in seconds), the whole record without one.
bool pointRange(const httplib::Request& request, httplib::Response& response, const Trace& trace, uint32_t& from,
                uint32_t& to) {
    const double points = double(trace.view.upper.size());
    // An interval that is not positive is replaced by 1, so the divisions below stay defined.
    const double interval = trace.view.sampleInterval > 0 ? trace.view.sampleInterval : 1;
    double start = 0, end = points * interval;
    if (!numberParameter(request, response, "from", start) || !numberParameter(request, response, "to", end))
        return false;
    // Clamping happens before the cast, because converting a negative or too large double to
    // uint32_t is undefined.
    from = uint32_t(std::clamp(std::floor(start / interval), 0.0, points));
    // The end is exclusive, hence the 1 added after rounding up. With an interval of 0.5 s, 1.2 to
    // 2.2 s gives from 2 and to 6: points 2 to 5, at 1.0 to 2.5 s, so a drawn line reaches both
    // edges of the range.
    to = uint32_t(std::clamp(std::ceil(end / interval) + 1, 0.0, points));
    return true;
}

// A file name for a download: the waveform's name made plain.
std::string downloadName(const Trace& trace, const std::string& extension) {
    std::string name;
    // The name ends up between quotes in a response header, so quotes, line breaks and path
    // separators must not survive: "Ref A" with csv becomes "ref_a.csv". The cast is needed
    // because isalnum is undefined for negative char values.
    for (char c : trace.name) name += std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' ? c : '_';
    if (name.empty()) name = "trace";
    for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
    return name + "." + extension;
}

}  // namespace

// The page is served with nosniff, so a browser goes by this type and would refuse a script sent
// as HTML. Whatever is neither .js nor .css counts as HTML.
std::string_view contentTypeOf(std::string_view path) {
    if (path.ends_with(".js")) return "text/javascript; charset=utf-8";
    if (path.ends_with(".css")) return "text/css; charset=utf-8";
    return "text/html; charset=utf-8";
}

std::string splitListen(const std::string& where, std::string& address, int& port) {
    // The last colon separates the port, since an IPv6 address has colons of its own: "[::1]:0"
    // splits into "[::1]" and "0", and the brackets are then dropped for inet_pton.
    const size_t colon = where.rfind(':');
    if (colon == std::string::npos || colon + 1 == where.size()) return "takes ADDRESS:PORT, not '" + where + "'";
    address = where.substr(0, colon);
    if (address.size() >= 2 && address.front() == '[' && address.back() == ']') address = address.substr(1, address.size() - 2);
    if (address == "localhost") address = "127.0.0.1";
    const std::string portText = where.substr(colon + 1);
    char* end = nullptr;
    const long number = std::strtol(portText.c_str(), &end, 10);
    // A number too long for strtol comes back as the limit of long and fails the range check as
    // well.
    if (*end != '\0' || number < 0 || number > 65535) return "the port of " + where + " is not 0 to 65535";
    port = int(number);
    in_addr four{};
    in6_addr six{};
    if (inet_pton(AF_INET, address.c_str(), &four) != 1 && inet_pton(AF_INET6, address.c_str(), &six) != 1)
        return "the address of " + where + " is not a numeric IPv4 or IPv6 address";
    return "";
}

// Keeps references only, so the bench, the person and the hub must outlive the server.
ViewServer::ViewServer(Workbench& bench, WebUser& person, EventHub& events)
    : bench_(bench), person_(person), events_(events), server_(std::make_unique<httplib::Server>()) {}

// Destroying a std::thread that is still joinable ends the program, so the thread is joined here
// at the latest.
ViewServer::~ViewServer() { stop(); }

// Call once. On failure no thread has been started, and the text says why.
std::string ViewServer::start(const std::string& address, int port) {
    rules_.token = newToken();
    if (rules_.token.empty()) return "the system gives no random bytes for the token";
    server_->new_task_queue = [] { return new httplib::ThreadPool(serverThreads); };
    // One limit for the whole server, so it has to admit the largest upload; the pre-routing
    // handler sets the lower one for the other paths.
    server_->set_payload_max_length(largestUpload);
    if (address.find(':') != std::string::npos) server_->set_address_family(AF_INET6);
    // With port 0 the system picks the port, so only `bound` may be used from here on.
    const int bound = port == 0 ? server_->bind_to_any_port(address) : (server_->bind_to_port(address, port) ? port : -1);
    if (bound < 0) return "cannot listen at " + withPort(address, port) + ": " + std::strerror(errno);
    // Host names and cookie name both depend on the real port, which is known only after binding.
    rules_.hosts = hostNamesFor(address, bound);
    where_ = withPort(address, bound);
    rules_.cookie = tokenCookieName(bound);
    // A server on every interface is opened here through loopback.
    const bool six = address.find(':') != std::string::npos;
    const bool everywhere = address == "0.0.0.0" || address == "::";
    base_ = "http://" + withPort(everywhere ? (six ? "::1" : "127.0.0.1") : address, bound);
    // Routes are registered before the thread starts, because the server's handler tables are not
    // meant to change while it serves.
    route();
    listening_ = std::thread([this] { server_->listen_after_bind(); });
    return "";
}

// Meaningful only after start() has succeeded, as both the address and the token are set there.
std::string ViewServer::firstUrl() const { return base_ + "/?token=" + rules_.token; }

void ViewServer::stop() {
    // Closing the hub comes first: each open stream holds a pool thread, and the join below waits
    // for the pool to finish. The streams see closed() and end.
    events_.close();
    // False if start() failed or stop() already ran, so the destructor may call this again.
    if (listening_.joinable()) {
        server_->stop();
        listening_.join();
    }
}

void ViewServer::route() {
    httplib::Server& server = *server_;
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        RequestFacts facts;
        facts.hasHost = request.has_header("Host");
        facts.host = request.get_header_value("Host");
        facts.hasOrigin = request.has_header("Origin");
        facts.origin = request.get_header_value("Origin");
        facts.cookie = request.get_header_value("Cookie");
        facts.queryToken = request.get_param_value("token");
        const Verdict verdict = judge(rules_, facts);
        // Set before the verdict is acted on, so that refusals carry these headers too.
        response.set_header("Cache-Control", "no-store");
        response.set_header("X-Content-Type-Options", "nosniff");
        response.set_header("Referrer-Policy", "no-referrer");
        response.set_header("Content-Security-Policy",
                            "default-src 'self'; img-src 'self' blob: data:; object-src 'none'; frame-ancestors 'none'");
        if (verdict.status != 0) {
            answerError(response, verdict.status, verdict.reason);
            return httplib::Server::HandlerResponse::Handled;
        }
        // The size check below counts bytes as sent, which says nothing about how large a
        // compressed body becomes.
        if (request.has_header("Content-Encoding")) {
            answerError(response, 415, "compressed bodies are not taken");
            return httplib::Server::HandlerResponse::Handled;
        }
        const size_t bound = request.path == "/api/open" ? largestUpload : largestRequest;
        const std::string length = request.get_header_value("Content-Length");
        // Nineteen digits always fit in 64 bits, so strtoull can't overflow; anything longer is
        // refused by its length. The bound is 67108864 bytes for /api/open and 65536 elsewhere.
        if (length.size() > 19 || (!length.empty() && std::strtoull(length.c_str(), nullptr, 10) > bound)) {
            answerError(response, 413, "the body is larger than the " + std::to_string(bound) + " bytes taken here");
            return httplib::Server::HandlerResponse::Handled;
        }
        // Only GET / is redirected; on any other request the cookie is added and routing goes on.
        if (verdict.setCookie) {
            response.set_header("Set-Cookie", tokenCookieHeader(rules_));
            // The address bar and the history keep no token.
            if (request.method == "GET" && request.path == "/") {
                response.status = 303;
                response.set_header("Location", "/");
                return httplib::Server::HandlerResponse::Handled;
            }
        }
        // Unhandled means that the request passed and goes on to its route.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // Anything a handler throws, such as a failed JSON conversion, ends in this fixed text, and
    // the server keeps running.
    server.set_exception_handler([](const httplib::Request&, httplib::Response& response, std::exception_ptr) {
        answerError(response, 500, "the server failed on this request");
    });

    for (const PageFile& file : pageFiles()) {
        const std::string path(file.path == "/index.html" ? "/" : file.path);
        // The entry is captured by copy, because the handler outlives the loop.
        server.Get(path, [file](const httplib::Request&, httplib::Response& response) {
            response.set_content(file.bytes.data(), file.bytes.size(), std::string(contentTypeOf(file.path)).c_str());
        });
    }

    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& response) {
        answerJson(response, bench_.state());
    });

    // The stream starts with the present state and then follows the hub. The two shared pointers
    // hold what must last from one call of the provider to the next: the id of the last event
    // sent, and the opening text until it is sent.
    server.Get("/api/events", [this](const httplib::Request&, httplib::Response& response) {
        // What a page that comes now has to know: the state, and a dialog or box on show.
        auto last = std::make_shared<uint64_t>(events_.lastId());
        // The hub's last id was read before the state. An event published in between is therefore
        // sent again after the state instead of being lost.
        auto first = std::make_shared<std::string>(eventStreamText({0, "state", jsonText(bench_.state())}));
        if (nlohmann::json showing = person_.showing(); !showing.is_null()) {
            // WebUser::show() stores the event's name inside the object; it belongs in the
            // stream's event line, not in the data.
            const std::string name = showing["event"];
            showing.erase("event");
            *first += eventStreamText({0, name, jsonText(showing)});
        }
        // The library calls this again and again while it returns true, so each call sends one
        // batch.
        response.set_chunked_content_provider("text/event-stream", [this, last, first](size_t, httplib::DataSink& sink) {
            std::string text;
            if (!first->empty()) text.swap(*first);
            // With opening text in hand the hub is asked without waiting, so that a new page is
            // filled at once. Later calls wait up to streamIdle for something to send.
            for (const Event& event : events_.after(*last, text.empty() ? streamIdle : std::chrono::milliseconds(0))) {
                text += eventStreamText(event);
                *last = event.id;
            }
            // Without done() the provider would be called again; text gathered in this call is
            // dropped.
            if (events_.closed()) {
                sink.done();
                return true;
            }
            // A line that starts with a colon is a comment in an event stream and reaches no
            // listener in the page. Writing it shows whether the page is still there: write()
            // returns false once the connection is gone, which ends the stream and frees its
            // thread.
            if (text.empty()) text = ": still here\n\n";
            return sink.write(text.data(), text.size());
        });
    });

    server.Get(R"(/api/traces/(\d+)/levels)", [this](const httplib::Request& request, httplib::Response& response) {
        auto trace = traceOf(bench_, request, response);
        uint32_t from = 0, to = 0;
        double columns = 1000;
        // Each helper has already written its error answer when it fails, so returning is enough.
        if (!trace || !pointRange(request, response, *trace, from, to) ||
            !numberParameter(request, response, "columns", columns))
            return;
        // The clamp keeps the cast defined and bounds the answer. At 16384 columns up to 32768
        // points go unreduced, which as two arrays makes 262208 bytes with the header.
        const std::string bytes = encodeTrace(trace->view, from, to, uint32_t(std::clamp(columns, 1.0, 16384.0)));
        response.set_content(bytes, "application/octet-stream");
    });

    server.Get(R"(/api/traces/(\d+)/measurements)", [this](const httplib::Request& request, httplib::Response& response) {
        auto trace = traceOf(bench_, request, response);
        uint32_t from = 0, to = 0;
        if (!trace || !pointRange(request, response, *trace, from, to)) return;
        nlohmann::json measures = nlohmann::json::array();
        for (const measure::Measure& m : measureRange(trace->view, from, to)) {
            nlohmann::json one = {{"name", m.name}, {"label", measure::measureLabel(m.name)}, {"unit", m.unit}};
            // A measure carries either its value or the reason it has none.
            if (m.present()) one["value"] = m.value;
            else one["absent"] = m.absent;
            measures.push_back(one);
        }
        // A reversed query range leaves `from` above `to`, where the unsigned difference would
        // wrap round.
        answerJson(response, {{"points", to > from ? to - from : 0}, {"measures", measures}});
    });

    server.Get(R"(/api/traces/(\d+)/file\.(isf|csv|svg))", [this](const httplib::Request& request,
                                                                  httplib::Response& response) {
        auto trace = traceOf(bench_, request, response);
        if (!trace) return;
        const std::string format = request.matches[2];
        response.set_header("Content-Disposition", "attachment; filename=\"" + downloadName(*trace, format) + "\"");
        if (format == "csv") {
            response.set_content(csvText(trace->view), "text/csv; charset=utf-8");
        } else if (format == "svg") {
            response.set_content(svgPlot(trace->view, {trace->name, bench_.model(), trace->source}), "image/svg+xml");
        } else {
            // CSV and SVG are made here from the view alone and are answered even while a dialog
            // waits; only ISF needs the bench for its bytes.
            if (bench_.waitsForPerson()) return answerError(response, 409, waitingText);
            std::string error;
            std::string bytes = bench_.isfBytes(trace->id, error);
            if (!error.empty()) return answerError(response, 500, error);
            response.set_content(bytes, "application/octet-stream");
        }
    });

    // Makes the handler for both run and single, which differ only in the flag passed to the
    // bench. Missing sources give an empty list, and entries that are not strings are skipped.
    const auto capture = [this](bool single) {
        return [this, single](const httplib::Request& request, httplib::Response& response) {
            nlohmann::json body = bodyOf(request, response);
            if (body.is_null()) return;
            std::vector<std::string> sources;
            if (body.contains("sources") && body["sources"].is_array())
                for (const auto& source : body["sources"])
                    if (source.is_string()) sources.push_back(source);
            const std::string refused = bench_.run(sources, single);
            // 409 says that the request was well formed but the bench can't take it now.
            if (!refused.empty()) return answerError(response, 409, refused);
            answerJson(response, {{"running", true}});
        };
    };
    server.Post("/api/run", capture(false));
    server.Post("/api/single", capture(true));
    server.Post("/api/stop", [this](const httplib::Request&, httplib::Response& response) {
        bench_.stop();
        answerJson(response, {{"running", false}});
    });

    server.Post("/api/open", [this](const httplib::Request& request, httplib::Response& response) {
        // Only the last part of the name is kept, and it serves as a label: the file's content
        // comes from the body, not from a path.
        const std::string name = std::filesystem::path(request.get_param_value("name")).filename().string();
        const std::string shown = text::shown(name.empty() ? "upload" : name);
        if (request.body.empty()) return answerError(response, 400, "the file is empty");
        if (bench_.waitsForPerson()) return answerError(response, 409, waitingText);
        const std::string error = bench_.openUpload(request.body, shown);
        // 422 marks a file that arrived whole but could not be opened, unlike the 409 above, after
        // which the same upload may be tried again.
        if (!error.empty()) return answerError(response, 422, error);
        answerJson(response, {{"opened", shown}});
    });

    server.Post("/api/send", [this](const httplib::Request& request, httplib::Response& response) {
        nlohmann::json body = bodyOf(request, response);
        if (body.is_null()) return;
        // Checked first, because the conversion in the call below would throw on a string and cut
        // 1.5 down to 1.
        if (!body.contains("trace") || !body["trace"].is_number_integer())
            return answerError(response, 400, "trace is the id of a trace");
        const std::string refused = bench_.send(body["trace"]);
        if (!refused.empty()) return answerError(response, 409, refused);
        answerJson(response, {{"sending", true}});
    });

    server.Post("/api/dialog", [this](const httplib::Request& request, httplib::Response& response) {
        nlohmann::json body = bodyOf(request, response);
        if (body.is_null()) return;
        if (!body.contains("dialog") || !body["dialog"].is_number_unsigned())
            return answerError(response, 400, "dialog is the number of a dialog");
        // Blocks this pool thread until the dialog's own thread has carried out the action, so the
        // answer already shows its effect.
        std::optional<nlohmann::json> state = person_.act(body["dialog"], body);
        if (!state) return answerError(response, 404, "that dialog is no longer open");
        answerJson(response, *state);
    });

    server.Post("/api/box", [this](const httplib::Request& request, httplib::Response& response) {
        nlohmann::json body = bodyOf(request, response);
        if (body.is_null()) return;
        if (!body.contains("box") || !body["box"].is_number_unsigned() || !body.contains("answer") ||
            !body["answer"].is_number_integer())
            return answerError(response, 400, "box and answer are numbers");
        // False covers a box that has ended, one already answered and a number that none of its
        // buttons has.
        if (!person_.answer(body["box"], INT16(int(body["answer"]))))
            return answerError(response, 404, "no such box waits for that answer");
        answerJson(response, {{"box", body["box"]}, {"ended", true}});
    });
}

}  // namespace view
