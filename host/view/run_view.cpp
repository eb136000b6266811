#include "host/view/run_view.h"

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "host/flows/messages.h"
#include "host/view/view_server.h"
#include "host/view/json_text.h"

extern char** environ;

namespace {

const char* kindName(Said kind) {
    switch (kind) {
    case Said::box: return "box";
    case Said::note: return "note";
    case Said::warning: return "warning";
    case Said::hint: return "hint";
    default: return "trouble";
    }
}

// xdg-open with the address, left to itself; false when it could not be started.
bool openInBrowser(const std::string& url) {
    const char* program = "xdg-open";
    std::string address = url;
    char* arguments[] = {const_cast<char*>(program), address.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, program, nullptr, nullptr, arguments, environ) != 0) return false;
    int status = 0;
    return waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int runView(const GlobalOptions& options, const ViewOptions& view) {
    std::string address;
    int port = 0;
    if (std::string wrong = view::splitListen(view.listen, address, port); !wrong.empty()) {
        say("--listen " + wrong);
        return 1;
    }
    // The signals that end the view are taken by this thread alone, which then stops
    // the server and closes the session; the others never see them.
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
    // A page that leaves while its answer is written is no reason to end.
    std::signal(SIGPIPE, SIG_IGN);

    view::EventHub events;
    view::WebUser person(events);
    // What the flows say goes to the page, and to standard error as kvx says it.
    setMessageSink([&events, quiet = options.quiet](const Message& message) {
        // -q keeps the notes and warnings off standard error; the page shows them all.
        if (!quiet || (message.kind != Said::note && message.kind != Said::warning))
            std::fprintf(stderr, "kvx: %s\n", message.text.c_str());
        if (message.kind != Said::hint)
            events.publish("message", jsonText({{"kind", kindName(message.kind)}, {"text", message.text}}));
    });
    int status = 1;
    {
        view::Workbench bench(options, events, person);
        if (bench.start(view.files)) {
            view::ViewServer server(bench, person, events);
            if (std::string error = server.start(address, port); !error.empty()) {
                say(error);
            } else {
                if (!view::isLoopback(address))
                    sayWarning("listening at " + server.listening() +
                                   ": anyone who can reach it and learns the address's token can use the scope",
                               "");
                std::printf("%s\n", server.firstUrl().c_str());
                std::fflush(stdout);
                if (view.open && !openInBrowser(server.firstUrl()))
                    sayNote("no browser could be opened; open the address above");
                int signal = 0;
                sigwait(&ending, &signal);
                // A request that waits on a dialog or box waits on the person, who leaves
                // first; the server's threads can then end.
                person.leave();
                server.stop();
                status = 0;
            }
        }
        bench.finish();
    }
    setMessageSink(nullptr);
    return status;
}
