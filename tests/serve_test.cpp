// The two network faces of the simulated scope, fed bytes as a client sends them: the
// adapter's "++" line protocol and the plain socket instrument, in front of a
// simulated bus through the board's traced backend.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <limits>
#include <memory>
#include <thread>

#include "gpib/boards.h"
#include "gpib/config.h"
#include "kit/bus_kit.h"
#include "serve/adapter_protocol.h"
#include "serve/limits.h"
#include "serve/problems.h"
#include "serve/listener.h"
#include "serve/socket_instrument.h"

namespace {

using gpib::noSecondary;
constexpr gpib::BusAddress scopeAddress{5, noSecondary};
// The secondary is kept as 0 to 30. The adapter's commands use the bus byte instead, 96 higher, so
// this scope is "7,3" in the configuration and "7 99" after "++addr".
constexpr gpib::BusAddress otherScope{7, 3};

// What goes back for `bytes`, handed over in pieces of `piece` bytes as a server does.
std::string feed(serve::Interface& interface, std::string_view bytes,
                 size_t piece = std::numeric_limits<size_t>::max()) {
    std::string reply;
    // An interface may take less than it is offered, so the inner loop offers the rest of the
    // piece again: of "ID?\nID?\n" the socket takes four bytes, then four more. This relies on
    // input() taking at least one byte a call. Replies are appended, so they come back joined in
    // order.
    for (size_t at = 0; at < bytes.size();) {
        size_t end = at + std::min(piece, bytes.size() - at);
        while (at < end) at += interface.input(reinterpret_cast<const BYTE*>(bytes.data()) + at, end - at, reply);
    }
    return reply;
}

// The trace line expected for a write of these bytes, with " END" if the last byte carries it.
std::string written(const std::string& bytes, bool end = true) {
    return "WRITE " + gpib::quotedBytes(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size()) +
           (end ? " END" : "");
}

// Matches only at the start of a line, so a word quoted further on in another message does not
// count.
std::vector<std::string> tracesStarting(const std::string& start) {
    std::vector<std::string> found;
    for (const std::string& text : kit::traceTexts())
        if (text.rfind(start, 0) == 0) found.push_back(text);
    return found;
}

class ServeProtocols : public ::testing::Test {
protected:
    // The scopes exist only once the configuration has been read, so it comes first. Both
    // identities are asked of the scopes directly, past the two protocols under test, and
    // restart() comes last to wipe what this setup left in the scope and the trace.
    void SetUp() override {
        ASSERT_EQ(gpib::configure("GPIB0 sim scope=kvx910@5 scope=kvx270@7,3"), "");
        identity = kit::messageReply(scope(), "ID?");
        otherIdentity = kit::messageReply(*sim::scopeAt(0, otherScope), "ID?");
        controller = {0, gpib::board(0), 0};
        serve::takeControl(controller);
        restart();
    }

    // Both protocols as a server starts them, the scope without leftovers and the trace empty.
    void restart() {
        adapterPort = std::make_unique<serve::AdapterInterface>(controller, scopeAddress);
        socketPort = std::make_unique<serve::SocketInstrument>(scope(), 0, *controller.backend);
        scope().clear();
        // Last, so that nothing the steps above write to the trace is counted by a test. Tests
        // that loop over cases call restart() for each, which also puts the adapter's settings
        // back to their defaults.
        gpib::clearTrace();
    }

    static sim::Scope& scope() { return *sim::scopeAt(0, scopeAddress); }
    std::string adapter(std::string_view bytes) { return feed(*adapterPort, bytes); }
    std::string socket(std::string_view bytes) { return feed(*socketPort, bytes); }
    static std::vector<std::string> writes() { return tracesStarting("WRITE "); }

    // Declared before the two protocols that are built from it, so it is destroyed after them.
    serve::Controller controller;
    std::unique_ptr<serve::AdapterInterface> adapterPort;
    std::unique_ptr<serve::SocketInstrument> socketPort;
    std::string identity, otherIdentity;
};

// ---- the adapter

TEST_F(ServeProtocols, AdapterDataLinesCarryTheTerminatorAndEndAsSet) {
    struct Case {
        const char* settings;
        std::string terminator;
        bool end;
    };
    // The values of ++eos are 0 for CR LF, 1 for CR, 2 for LF and 3 for nothing. They are
    // independent of ++eoi, so with 3 and END off the line goes out with no mark of its end at
    // all.
    const Case cases[] = {
        {"", "\r\n", true},
        {"++eos 1\n", "\r", true},
        {"++eos 2\n", "\n", true},
        {"++eos 3\n", "", true},
        {"++eoi 0\n", "\r\n", false},
        {"++eos 3\n++eoi 0\n", "", false},
    };
    for (const Case& c : cases) {
        restart();
        adapter(c.settings);
        adapter("ID?\n");
        EXPECT_EQ(writes(), std::vector<std::string>{written("ID?" + c.terminator, c.end)}) << c.settings;
        // Without END the scope waits for the rest of its message.
        EXPECT_EQ(adapter("++read eoi\n"), c.end ? identity : "") << c.settings;
    }
}

TEST_F(ServeProtocols, AdapterEscapedBytesArePlainData) {
    struct Case {
        std::string line;
        std::string data;
    };
    // An escape makes the next CR, LF, escape or plus plain data and is itself dropped; before
    // another byte such as "A" it is kept. Only an unescaped "++" at the start of a line makes a
    // command. The literals are split before "A" and "D" because those are hex digits and would be
    // read as part of the escape sequence.
    const Case cases[] = {
        {"\x1b++x\n", "++x"},
        {"+\x1b+x\n", "++x"},
        {"A\x1b\rB\x1b\nC\x1b\x1b" "D\n", "A\rB\nC\x1b" "D"},
        {"\x1b" "A\n", "\x1b" "A"},
        {"a+b++\n", "a+b++"},
    };
    for (const Case& c : cases) {
        restart();
        adapter(c.line);
        EXPECT_EQ(writes(), std::vector<std::string>{written(c.data + "\r\n")}) << c.data;
        EXPECT_TRUE(tracesStarting("adapter: ").empty()) << c.data;
    }
}

TEST_F(ServeProtocols, AdapterLinesEndInLfOrCrAndEmptyLinesAreSkipped) {
    // Either byte ends a line, so the LF of a CR LF ends an empty second line. If empty lines were
    // not skipped, each CR LF would send the scope an extra terminator.
    adapter("ID?\r\n\r\n\nID?\r");
    EXPECT_EQ(writes(), std::vector<std::string>(2, written("ID?\r\n")));
}

TEST_F(ServeProtocols, AdapterBytesInPiecesActAsBytesAtOnce) {
    // Fed byte by byte, this is cut between an escape and the byte it protects, inside command
    // names and between their arguments. The trace is compared as well, since the same reply could
    // come from different bus traffic.
    const std::string session = "++eos 3\n++eot_enable 1\n\x1b+\x1b\r" "ID?\n++addr 7 99\nID?\n++read 44\n++read\n";
    std::string atOnce = adapter(session);
    std::vector<std::string> traceAtOnce = kit::traceTexts();
    restart();
    EXPECT_EQ(feed(*adapterPort, session, 1), atOnce);
    EXPECT_EQ(kit::traceTexts(), traceAtOnce);
    // Two empty replies would be equal too, so this makes sure the comparison had something to
    // compare.
    EXPECT_FALSE(atOnce.empty());
}

TEST_F(ServeProtocols, AdapterReadStopsAtEndOrAtTheGivenByte) {
    size_t comma = identity.find(',');
    ASSERT_NE(comma, std::string::npos);
    struct Case {
        std::string input;
        std::string reply;
    };
    // 44 is the comma, and the byte that stops a read is part of what it gives. The rest stays in
    // the scope: the next ++read goes on after the comma, and the two parts joined make the whole
    // identity. 42 is "*", added once END has been seen, so a read that gets nothing adds none.
    const Case cases[] = {
        {"ID?\n++read\n", identity},
        {"ID?\n++read eoi\n", identity},
        {"ID?\n++read 44\n", identity.substr(0, comma + 1)},
        {"ID?\n++read 44\n++read\n", identity},
        {"ID?\n++read\n++read\n", identity},
        {"++eot_enable 1\n++eot_char 42\nID?\n++read\n", identity + "*"},
        // eot_char marks END only: a read that stops at its byte has none.
        {"++eot_enable 1\n++eot_char 42\nID?\n++read 44\n", identity.substr(0, comma + 1)},
        {"++eot_enable 1\n++read\n", ""},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(adapter(c.input), c.reply) << c.input;
    }
}

TEST_F(ServeProtocols, AdapterAutoReadsAfterEveryDataLine) {
    EXPECT_EQ(adapter("++auto 1\nID?\n"), identity);
    EXPECT_EQ(adapter("header off\n"), "");
    EXPECT_EQ(adapter("++auto 0\nID?\n"), "");
}

TEST_F(ServeProtocols, AdapterAddrSelectsTheDeviceWithItsSecondary) {
    EXPECT_EQ(adapter("++addr\n"), "5\r\n");
    EXPECT_EQ(adapter("++addr 7 99\n++addr\n"), "7 99\r\n");
    EXPECT_EQ(adapter("ID?\n++read\n"), otherIdentity);
    // An address without a secondary must clear the old one, or the query would go on to look for
    // 5 with secondary 3.
    EXPECT_EQ(adapter("++addr 5\n++addr\nID?\n++read\n"), "5\r\n" + identity);
}

TEST_F(ServeProtocols, AdapterRefusesBadAddresses) {
    // Primaries above 30, secondaries outside 96 to 126, words, negative numbers, the adapter's
    // own address 0 and a third argument. Each leaves the address at 5 and gives one note that
    // quotes the command.
    for (const char* arguments : {"31", "7 95", "7 127", "x", "-1", "0", "7 99 1"}) {
        restart();
        EXPECT_EQ(adapter("++addr " + std::string(arguments) + "\n++addr\n"), "5\r\n") << arguments;
        std::vector<std::string> notes = tracesStarting("adapter: ");
        ASSERT_EQ(notes.size(), 1u) << arguments;
        EXPECT_NE(notes[0].find("\"++addr " + std::string(arguments) + "\" ignored"), std::string::npos) << notes[0];
    }
}

TEST_F(ServeProtocols, AdapterSettingsPrintTheirValuesAndRefuseBadOnes) {
    struct Case {
        const char* command;
        const char* query;
        const char* printed;
        bool refused;
    };
    // After a refused value the query prints the default, which shows that the setting was left
    // alone. Command names are matched in any case. ++savecfg and ++ifc have no value to print, so
    // ++mode is asked after them just to see the adapter still answering.
    const Case cases[] = {
        {"++eos 2", "++eos", "2", false},          {"++eos 4", "++eos", "0", true},
        {"++eos x", "++eos", "0", true},           {"++EOS 1", "++eos", "1", false},
        {"++eoi 0", "++eoi", "0", false},          {"++eoi 2", "++eoi", "1", true},
        {"++auto 1", "++auto", "1", false},        {"++auto 1 1", "++auto", "0", true},
        {"++eot_enable 1", "++eot_enable", "1", false},
        {"++eot_char 13", "++eot_char", "13", false}, {"++eot_char 256", "++eot_char", "10", true},
        {"++read_tmo_ms 3000", "++read_tmo_ms", "3000", false},
        {"++read_tmo_ms 0", "++read_tmo_ms", "500", true},
        {"++mode 1", "++mode", "1", false},        {"++mode 0", "++mode", "1", true},
        {"++savecfg 0", "++mode", "1", false},     {"++savecfg 2", "++mode", "1", true},
        {"++ifc 1", "++mode", "1", true},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(adapter(std::string(c.command) + "\n" + c.query + "\n"), std::string(c.printed) + "\r\n")
            << c.command;
        EXPECT_EQ(tracesStarting("adapter: ").size(), c.refused ? 1u : 0u) << c.command;
    }
}

TEST_F(ServeProtocols, AdapterRstPutsEverySettingBack) {
    const std::string queries = "++addr\n++auto\n++eoi\n++eos\n++eot_enable\n++eot_char\n++read_tmo_ms\n";
    std::string fresh = adapter(queries);
    adapter("++addr 7 99\n++auto 1\n++eoi 0\n++eos 3\n++eot_enable 1\n++eot_char 1\n++read_tmo_ms 9\n");
    // Without this the last check would also pass if the settings above had been ignored and ++rst
    // did nothing.
    ASSERT_NE(adapter(queries), fresh);
    EXPECT_EQ(adapter("++rst\n" + queries), fresh);
}

TEST_F(ServeProtocols, AdapterUnknownCommandsAreIgnoredWithATraceLine) {
    for (const char* command : {"++frob 1", "++", "++spoll 31", "++lon 1", "++status 72"}) {
        restart();
        EXPECT_EQ(adapter(std::string(command) + "\n"), "") << command;
        EXPECT_EQ(tracesStarting("adapter: \"" + std::string(command) + "\" ignored").size(), 1u) << command;
        EXPECT_EQ(adapter("ID?\n++read\n"), identity) << command;
    }
    // Reads the trace left by the last round of the loop, so "++status 72" must stay the last
    // command in the list.
    EXPECT_EQ(tracesStarting("adapter: \"++status 72\" ignored: a command of device mode").size(), 1u);
}

TEST_F(ServeProtocols, ProblemsAreToldOncePerConnectionAndKindWithTheirCountAtTheEnd) {
    struct Case {
        serve::Interface& interface;
        std::string garbage;  // one problem of each of two kinds
        std::vector<std::string> told;  // the starts of the lines, in order
    };
    const Case cases[] = {
        {*adapterPort, "++frob\n++" + std::string(serve::longestLine, 'x') + "\n",
         {"adapter: \"++frob\" ignored", "adapter: a line longer than",
          "adapter: 100 \"++\" commands ignored on this connection", "adapter: 100 lines too long on this connection"}},
        {*socketPort, std::string(serve::longestLine + 1, 'A') + "\n",
         {"socket: more than", "socket: 100 messages with too much text on this connection"}},
    };
    for (const Case& c : cases) {
        // The second connection uses the same object, so it shows that clientLeft() resets the
        // counts: the first problem of each kind is told again and the totals are again 100, not
        // 200.
        for (int connection = 0; connection < 2; ++connection) {
            gpib::clearTrace();
            // Each round gives the adapter an unknown command and a line over the limit, while the
            // socket gets one kind of problem only. The first of each kind is told at once and the
            // totals follow when the client leaves.
            for (int i = 0; i < 100; ++i) feed(c.interface, c.garbage);
            c.interface.clientLeft();
            std::vector<std::string> told;
            for (const std::string& text : kit::traceTexts())
                if (text.rfind("adapter: ", 0) == 0 || text.rfind("socket: ", 0) == 0) told.push_back(text);
            ASSERT_EQ(told.size(), c.told.size()) << c.told[0];
            for (size_t i = 0; i < told.size(); ++i) EXPECT_EQ(told[i].rfind(c.told[i], 0), 0u) << told[i];
        }
    }
}

// Across connections the lines are rate-limited: a flood of hostile clients is told
// in a burst of lines, then what was not told is counted in one line before the next.
TEST_F(ServeProtocols, ProblemsOfAFloodOfClientsAreToldInAFewLinesAndCounted) {
    auto told = [] {
        std::vector<std::string> lines;
        for (const std::string& text : kit::traceTexts())
            if (text.rfind("socket: ", 0) == 0) lines.push_back(text);
        return lines;
    };
    gpib::clearTrace();
    for (int connection = 0; connection < 500; ++connection) {
        feed(*socketPort, "ID");  // half a message, dropped when the client leaves
        socketPort->clientLeft();
    }
    EXPECT_EQ(told().size(), size_t(serve::LineBudget::burst));
    // Waits for the budget to allow lines again. The next line is then preceded by the count of
    // those held back: 500 clients less the burst of 20 that were told is 480.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    gpib::clearTrace();
    feed(*socketPort, "ID");
    socketPort->clientLeft();
    EXPECT_EQ(told(), (std::vector<std::string>{"socket: 480 more lines about clients not told: too many came at once",
                                                "socket: the client left in the middle of a message, dropped"}));
}

TEST_F(ServeProtocols, AdapterHelpListsEveryCommand) {
    const std::string help = adapter("++help\n");
    // With a line end put in front, the first command is found the same way as the others. The
    // space searched for after each name keeps "++read" from being satisfied by "++read_tmo_ms".
    const std::string lines = "\r\n" + help;
    for (const char* command : {"++addr", "++auto", "++clr", "++eoi", "++eos", "++eot_enable", "++eot_char", "++help",
                                "++ifc", "++llo", "++loc", "++mode", "++read", "++read_tmo_ms", "++rst", "++savecfg",
                                "++spoll", "++srq", "++trg", "++ver"})
        EXPECT_NE(lines.find(std::string("\r\n") + command + " "), std::string::npos) << command;
    EXPECT_EQ(help.substr(help.size() - 2), "\r\n");
    EXPECT_TRUE(tracesStarting("adapter: ").empty());
}

TEST_F(ServeProtocols, AdapterTriggerAndLockoutSendTheirCommandBytes) {
    struct Case {
        const char* command;
        const char* sent;  // the command bytes as the trace shows them, "" for none
    };
    // A listen address is 32 plus the primary, so 5 gives 37, and a secondary goes out as it was
    // typed, 99. In "7 99 5 9" a number of 96 or more belongs to the primary before it, while 5
    // and 9 name further devices. Sixteen devices are refused, and one bad address means that no
    // command bytes are sent at all.
    const Case cases[] = {
        {"++trg", "CMD 95 UNT, 63 UNL, 37 LAD5, 8 GET"},
        {"++trg 7 99", "CMD 95 UNT, 63 UNL, 39 LAD7, 99 SAD3, 8 GET"},
        {"++trg 7 99 5 9", "CMD 95 UNT, 63 UNL, 39 LAD7, 99 SAD3, 37 LAD5, 41 LAD9, 8 GET"},
        {"++llo", "CMD 17 LLO"},
        {"++trg 31", ""},
        {"++trg 7 127", ""},
        {"++trg 0", ""},  // the adapter's own address
        {"++trg 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16", ""},
        {"++llo 1", ""},
    };
    for (const Case& c : cases) {
        restart();
        adapter(std::string(c.command) + "\n");
        std::vector<std::string> expected;
        if (*c.sent) expected.push_back(c.sent);
        EXPECT_EQ(tracesStarting("CMD "), expected) << c.command;
        EXPECT_EQ(tracesStarting("adapter: ").size(), *c.sent ? 0u : 1u) << c.command;
        // The scope ignores both; it answers as before.
        EXPECT_EQ(adapter("ID?\n++read\n"), identity) << c.command;
    }
}

TEST_F(ServeProtocols, AdapterBusCommandsReachTheDevice) {
    adapter("ID?\n++clr\n");
    EXPECT_EQ(adapter("++read\n"), "");  // the clear dropped the reply

    // Data sent to the scope puts it under remote control, which is what ++loc has to undo.
    adapter("ID?\n");
    EXPECT_TRUE(sim::bus(0).remote(scopeAddress));
    adapter("++loc\n");
    EXPECT_FALSE(sim::bus(0).remote(scopeAddress));

    gpib::clearTrace();
    adapter("++ifc\n");
    // The whole trace is compared, so the command must neither add other bus traffic nor leave a
    // note.
    EXPECT_EQ(kit::traceTexts(), std::vector<std::string>{"IFC"});

    std::string version = adapter("++ver\n");
    EXPECT_GT(version.size(), 2u);
    // The first line end is also the last two bytes, so the version is a single line.
    EXPECT_EQ(version.find("\r\n"), version.size() - 2);
}

// ++spoll gives the device's status byte with RQS, which the poll ends; ++srq the SRQ line.
TEST_F(ServeProtocols, AdapterSerialPollsAndSeesTheServiceRequest) {
    EXPECT_EQ(adapter("++spoll\n++srq\n"), "0\r\n0\r\n");
    // *ese 32 lets a command error set the event summary bit, 32, in the status byte, and *sre 32
    // lets that bit request service. The unknown command then raises both: 32 + 64 for RQS = 96.
    // The poll takes RQS away and releases SRQ, but the summary bit stays, so the second poll
    // gives 32.
    adapter("*cls;*ese 32;*sre 32\nno:such:command\n");
    EXPECT_EQ(adapter("++srq\n++spoll\n++srq\n++spoll\n"), "1\r\n96\r\n0\r\n32\r\n");
    EXPECT_EQ(adapter("++spoll 7 99\n"), "0\r\n");  // the other scope, by its secondary
    EXPECT_EQ(adapter("++addr\n"), "5\r\n");         // ++spoll with an address keeps ++addr
    EXPECT_TRUE(tracesStarting("adapter: ").empty());
    // No device is at address 9, so the poll gives a note and no number that could be mistaken for
    // a status.
    EXPECT_EQ(adapter("++spoll 9\n"), "");
    EXPECT_EQ(tracesStarting("adapter: ").size(), 1u);
}

TEST_F(ServeProtocols, AdapterLongLinesAreDiscardedAndTheNextServed) {
    struct Case {
        std::string line;
        const char* note;  // the start of the one note it gives
    };
    // The "++" counts towards a command's length: the first line is exactly longestLine bytes and
    // is refused just as an unknown command, while one byte more makes it too long. Data lines
    // have a larger limit of their own, largestMessage.
    const Case cases[] = {
        {"++" + std::string(serve::longestLine - 2, 'x'), "adapter: \"++xxx"},
        {"++" + std::string(serve::longestLine - 1, 'x'), "adapter: a line longer than"},
        {std::string(serve::largestMessage + 1, 'A'), "adapter: a line longer than"},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(adapter(c.line + "\nID?\n++read\n"), identity);
        EXPECT_EQ(writes(), std::vector<std::string>{written("ID?\r\n")});
        std::vector<std::string> notes = tracesStarting("adapter: ");
        ASSERT_EQ(notes.size(), 1u) << c.note;
        EXPECT_EQ(notes[0].rfind(c.note, 0), 0u) << notes[0];
    }
}

TEST_F(ServeProtocols, AdapterClientThatLeavesTakesItsUnfinishedLine) {
    adapter("ID");
    adapterPort->clientLeft();
    // If "ID" had been kept, this would complete "ID?". The escape at the end is dropped in turn:
    // kept, it would turn the next LF into data instead of an empty line. Each of the two
    // departures gives a note.
    adapter("?\n\x1b");
    adapterPort->clientLeft();
    adapter("\n");
    EXPECT_EQ(writes(), std::vector<std::string>{written("?\r\n")});
    EXPECT_EQ(tracesStarting("adapter: ").size(), 2u);
}

TEST_F(ServeProtocols, WhatAnAdapterClientLeavesDoesNotReachTheNextClient) {
    const std::string queries = "++addr\n++auto\n++eoi\n++eos\n++eot_enable\n++eot_char\n++read_tmo_ms\n";
    const std::string fresh = adapter(queries);
    const char* leftovers[] = {
        "++eoi 0\nID?\nhalf a li",  // half a message in the scope, half a line in the adapter
        "++eoi 0\n++eos 3\nID?\n",
        "ID?\n",  // a reply never read
        "++addr 7 99\n",
        "++auto 1\n++eot_enable 1\n++eot_char 42\n",
        "++eos 1\n++read_tmo_ms 9\n",
    };
    for (const char* leftover : leftovers) {
        // The two protocols share one scope, so what an adapter client leaves in it could spoil
        // the next socket client as well as the next adapter client. The settings are compared
        // after either.
        for (bool socketFirst : {true, false}) {
            restart();
            adapter(leftover);
            adapterPort->clientLeft();
            EXPECT_EQ(socketFirst ? socket("ID?\n") : adapter("ID?\n++read eoi\n"), identity) << leftover;
            EXPECT_EQ(adapter(queries), fresh) << leftover;
        }
    }
}

// ---- the socket instrument

TEST_F(ServeProtocols, SocketAnswersQueriesOnly) {
    struct Case {
        std::string input;
        std::string message;  // what reaches the scope, "" for nothing
        bool answered;
    };
    // The LF and a CR right before it are not passed on, and END marks the end of the message
    // instead. A line with nothing else in it sends nothing.
    const Case cases[] = {
        {"ID?\n", "ID?", true},
        {"ID?\r\n", "ID?", true},
        {"header off\n", "header off", false},
        {"\r\n", "", false},
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_EQ(socket(c.input), c.answered ? identity : "") << c.input;
        std::vector<std::string> expected;
        if (!c.message.empty()) expected.push_back(written(c.message));
        EXPECT_EQ(writes(), expected) << c.input;
        // A command must not cause a read at all, not merely a read that comes back empty.
        EXPECT_EQ(tracesStarting("READ ").empty(), !c.answered) << c.input;
    }
}

// A query the scope refuses gets no reply, and the event queue says why: the socket
// reads only what MAV says is there, so the refusal is the queue's only event.
TEST_F(ServeProtocols, SocketRefusedQueryGetsNoReplyAndOneEvent) {
    // Empties the event queue first, so that the refusal below is the one event :allev? can give.
    socket("*cls\n");
    EXPECT_EQ(socket("no:such:query?\n"), "");
    EXPECT_EQ(socket("header off;:allev?\n"), "113,\"Undefined header; no:such:query?\"\n");
    EXPECT_EQ(scope().errors().size(), 1u);
    // The trace shows the event after the message that raised it.
    std::vector<std::string> texts = kit::traceTexts();
    auto event = std::find(texts.begin(), texts.end(), "EVENT 5: 113,\"Undefined header; no:such:query?\"");
    ASSERT_NE(event, texts.end());
    EXPECT_EQ(*(event - 1), written("no:such:query?"));
}

TEST_F(ServeProtocols, SocketTakesOneMessageAtATime) {
    std::string reply;
    const std::string two = "ID?\nID?\n";
    size_t taken = socketPort->input(reinterpret_cast<const BYTE*>(two.data()), two.size(), reply);
    // Four bytes are the first message with its LF. The second is left to the caller to offer
    // again, so its reply is not mixed into this one.
    EXPECT_EQ(taken, 4u);
    EXPECT_EQ(reply, identity);
}

TEST_F(ServeProtocols, SocketTakesBlocksByTheirLength) {
    struct Case {
        std::string input;
        std::string message;
    };
    // The digit after "#" says how many digits of length follow. "#14" is a block of four bytes,
    // LF CR LF CR, and the LF after them ends the message; "#212" holds "abcdefghij", an LF and
    // "k", so "l" is ordinary text. "#0" gives no length and ends at the line feed. Inside quotes
    // "#" starts no block, and a doubled quote does not close the string.
    const Case cases[] = {
        {"X #14\n\r\n\r\n", "X #14\n\r\n\r"},
        {"X #11\r\r\n", "X #11\r"},  // the block's CR stays, the one before LF goes
        {"X #10;Y\n", "X #10;Y"},
        {"X #0\n", "X #0"},
        {"X \"#5 a\"\n", "X \"#5 a\""},
        {"X 'it''s #1'\n", "X 'it''s #1'"},
        {"X #H1F\n", "X #H1F"},
        {"X ##12ab\n", "X ##12ab"},
        {"X #212abcdefghij\nkl\n", "X #212abcdefghij\nkl"},
    };
    for (const Case& c : cases) {
        restart();
        socket(c.input);
        EXPECT_EQ(writes(), std::vector<std::string>{written(c.message)}) << c.message;
        EXPECT_TRUE(tracesStarting("socket: ").empty()) << c.message;
    }
}

TEST_F(ServeProtocols, SocketCurveBlocksReachTheScopeWhole) {
    std::string levels;
    // 7 and 256 share no factor, so the first 256 levels take every byte value, among them LF, CR,
    // "#" and both quotes. Any of these treated as text would cut or change the block.
    for (int i = 0; i < 500; ++i) levels += char(i * 7);
    const std::string setup = "header off;:allocate:waveform:REF1 500;:data:target REF1;:data:start 1;:CURVE #3500";
    const std::string ask = "data:source REF1;:data:start 1;:data:stop 500;:CURVE?";
    // A second scope of the same family gets the same messages without the socket, and its answer
    // is what the socket's has to match.
    sim::Scope local(scope().family());
    kit::messageReply(local, setup + levels);

    EXPECT_EQ(socket(setup + levels + "\n" + ask + "\n"), kit::messageReply(local, ask));
    EXPECT_TRUE(scope().errors().empty());
}

// A block header cut short reaches the scope as it came, which refuses it with a
// command error; the next message is served as ever.
TEST_F(ServeProtocols, SocketGivesMalformedBlockHeadersToTheScope) {
    struct Case {
        const char* message;
        const char* event;  // the start of the scope's event
    };
    // A line feed where a length digit is due ends the message, so a broken header does not
    // swallow the query behind it. In the last case the CR belongs to the line end and is removed
    // before the message is sent.
    const Case cases[] = {
        {"CURVE #3x12", "104,\"Data type error; CURVE: binary curve data must be a definite-length block\""},
        {"CURVE #2", "161,\"Invalid block data; CURVE: the block's length"},
        {"CURVE #21", "161,\"Invalid block data; CURVE: the block's length"},
        {"CURVE #2\r", "161,\"Invalid block data; CURVE: the block's length"},
    };
    for (const Case& c : cases) {
        restart();
        scope().clearErrors();
        const std::string message = c.message;
        EXPECT_EQ(socket(message + "\nID?\n"), identity) << message;
        const std::string sent = message.back() == '\r' ? message.substr(0, message.size() - 1) : message;
        EXPECT_EQ(writes(), (std::vector<std::string>{written(sent), written("ID?")})) << message;
        EXPECT_TRUE(tracesStarting("socket: ").empty()) << message;
        ASSERT_EQ(scope().errors().size(), 1u) << message;
        EXPECT_EQ(scope().errors()[0].rfind(c.event, 0), 0u) << scope().errors()[0];
    }
}

TEST_F(ServeProtocols, SocketSkipsAnOversizedBlockByItsLength) {
    const std::string length = std::to_string(serve::largestMessage);
    // Line feeds all through, so that only its length can tell where it ends.
    const std::string block =
        "CURVE #" + std::to_string(length.size()) + length + std::string(serve::largestMessage, '\n');
    // The text behind the block belongs to the same message and is dropped with it, up to the line
    // feed. The query after that is the first thing to reach the scope.
    EXPECT_EQ(socket(block + " rest of it\nID?\n"), identity);
    EXPECT_EQ(writes(), std::vector<std::string>{written("ID?")});
    std::vector<std::string> notes = tracesStarting("socket: ");
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_NE(notes[0].find(length), std::string::npos) << notes[0];
}

TEST_F(ServeProtocols, SocketDiscardsTooMuchTextUpToItsLineFeed) {
    // With the question mark the line is one byte over the limit. Nothing of it is sent, so its
    // question mark must not cause a read either.
    EXPECT_EQ(socket(std::string(serve::longestLine, 'A') + "?\nID?\n"), identity);
    EXPECT_EQ(writes(), std::vector<std::string>{written("ID?")});
    EXPECT_EQ(tracesStarting("socket: ").size(), 1u);
}

TEST_F(ServeProtocols, SocketClientThatLeavesMidBlockTakesIt) {
    // Three digits of length announce 100 bytes and three arrive. If the block outlived its
    // client, the next client's "ID?\n" would be taken as part of the 97 still due.
    const std::string session = "CURVE #3100abc";
    socket(session);
    socketPort->clientLeft();
    EXPECT_EQ(socket("ID?\n"), identity);
    EXPECT_EQ(writes(), std::vector<std::string>{written("ID?")});
    EXPECT_EQ(tracesStarting("socket: ").size(), 1u);
}

TEST_F(ServeProtocols, SocketBytesInPiecesActAsBytesAtOnce) {
    // The quoted "#3" is text, and "#15" is a block of "a", LF, "b", CR and LF, so the first
    // message ends only after "c". "#2" breaks off before its length. Two of the four messages are
    // identity queries, hence two identities in the reply.
    const std::string session = "X \"#3\" #15a\nb\r\nc\nID?\r\n#2\nID?\n";
    std::string atOnce = socket(session);
    std::vector<std::string> traceAtOnce = kit::traceTexts();
    restart();
    EXPECT_EQ(feed(*socketPort, session, 1), atOnce);
    EXPECT_EQ(kit::traceTexts(), traceAtOnce);
    EXPECT_EQ(atOnce, identity + identity);
}

// ---- the connections

TEST(ServeConnections, AcceptedClientsSendWithoutDelay) {
    serve::Listener listener;
    // Port 0 lets the system pick a free port, which getsockname() then tells, so the test cannot
    // collide with a server already running.
    ASSERT_EQ(serve::listenAt("127.0.0.1:0", listener), "");
    int client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    socklen_t length = sizeof address;
    ASSERT_EQ(getsockname(listener.fd, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The kernel completes the connection while it waits in the listener's queue, so one thread
    // can connect first and accept afterwards.
    ASSERT_EQ(connect(client, reinterpret_cast<sockaddr*>(&address), length), 0);
    int accepted = serve::acceptClient(listener.fd);
    ASSERT_GE(accepted, 0);
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &size), 0);
    // Without this option TCP may hold back a small reply until earlier data has been
    // acknowledged, which slows an exchange of short queries and answers. The system promises only
    // a nonzero value for an option that is on, not 1.
    EXPECT_NE(noDelay, 0);
    for (int fd : {accepted, client, listener.fd}) close(fd);
}

}  // namespace
