// The view's HTTP server: the page's files, the API that the page calls on the
// bench and the stream of updates, every request through the gate first.
#pragma once

#include <memory>
#include <string>
#include <thread>

#include "host/view/event_hub.h"
#include "host/view/request_gate.h"
#include "host/view/web_user.h"
#include "host/view/workbench.h"

namespace httplib {
class Server;
}

namespace view {

// What one request may carry: an uploaded file, any other body.
constexpr size_t largestUpload = size_t(64) << 20;
constexpr size_t largestRequest = size_t(64) << 10;

class ViewServer {
public:
    ViewServer(Workbench& bench, WebUser& person, EventHub& events);
    ~ViewServer();
    ViewServer(const ViewServer&) = delete;
    ViewServer& operator=(const ViewServer&) = delete;

    // Listens at the numeric address and port (0: a free one); "" or why not.
    std::string start(const std::string& address, int port);
    // The first address to open: with the token, which the page keeps as a cookie.
    std::string firstUrl() const;
    // The address and port it listens at, "0.0.0.0:8080".
    const std::string& listening() const { return where_; }
    void stop();

private:
    void route();

    Workbench& bench_;
    WebUser& person_;
    EventHub& events_;
    GateRules rules_;
    std::string base_;   // http://ADDRESS:PORT
    std::string where_;  // ADDRESS:PORT as bound
    std::unique_ptr<httplib::Server> server_;
    std::thread listening_;
};

// "127.0.0.1:8080", "[::1]:0": the numeric address and the port; "" or what is wrong.
std::string splitListen(const std::string& where, std::string& address, int& port);

}  // namespace view
