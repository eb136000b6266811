// The simulated scope as an IEEE 488.2 device: the common commands, the standard
// event status register and the status byte, the event queue with its codes in the
// standard's classes, and refusals that change nothing; a further interface beside the
// GPIB port, with its own input buffer and output queue and the status shared.
#include <gtest/gtest.h>

#include "kit/bus_kit.h"
#include "sim/families.h"
#include "sim/status.h"

namespace {

using kit::messageReply;

sim::Scope newScope(const char* model) { return sim::Scope(*sim::findFamily(model)); }

// A scope past its power-on event, with headers off.
sim::Scope quietScope(const char* model = "kvx910") {
    sim::Scope scope = newScope(model);
    messageReply(scope, "header off;*CLS");
    return scope;
}

TEST(ScopeCommonCommands, AnswerAsTheStandardSays) {
    struct Step {
        const char* message;
        const char* reply;
    };
    const Step session[] = {
        {"*IDN?", "ORN,KVX 910,0,V1.2\n"},
        {"*ESR?", "128\n"},  // power on
        {"*ESR?", "0\n"},    // reading clears it
        {"*ESE 60;*ESE?", "60\n"},
        {"*SRE 255;*SRE?", "191\n"},  // bit 6 cannot be enabled
        {"*SRE 32;*STB?", "0\n"},
        {"*OPC;*ESR?", "1\n"},
        {"*OPC?", "1\n"},
        {"*WAI;*TST?", "0\n"},
        {"BUSY?", "0\n"},
        {"*STB?;*STB?", "0;16\n"},  // MAV once the first reply waits
        {"wfmpre:CH1:ymult?;*OPC?;yoff?", "2.0000E-02;1;0\n"},  // a common command keeps the path
        {"*CLS;*ESE 256;*ESE?", "60\n"},
        {"EVENT?", "222\n"},
        {"*ESE 0;*SRE 0;*ESE?;*SRE?", "0;0\n"},
    };
    sim::Scope scope = newScope("kvx910");
    messageReply(scope, "header off");
    for (const Step& step : session) EXPECT_EQ(messageReply(scope, step.message), step.reply) << step.message;
}

TEST(ScopeCommonCommands, IdentifyEachFamilyAsIdDoes) {
    for (const sim::Family& family : sim::families()) {
        SCOPED_TRACE(family.model);
        sim::Scope scope = quietScope(family.model.c_str());
        std::string id = messageReply(scope, "ID?");      // "ID ORN/KVX 910,V1.2\n"
        std::string idn = messageReply(scope, "*IDN?");  // "ORN,KVX 910,0,V1.2\n"
        size_t slash = id.find('/'), comma = id.rfind(',');
        ASSERT_NE(slash, std::string::npos);
        EXPECT_EQ(idn, id.substr(3, slash - 3) + "," + id.substr(slash + 1, comma - slash - 1) + ",0," +
                           id.substr(comma + 1));
    }
}

TEST(ScopeCommonCommands, ResetRestoresTheFamilysSettingsAndKeepsTheReferences) {
    sim::Scope scope = quietScope("kvx920");
    std::string data(500, '\x21');
    messageReply(scope, "allocate:waveform:REF2 500;:data:target REF2;:wfmpre:REF2:yoff 7;:CURVE #3500" + data);
    messageReply(scope, "acq:mode env;:horizontal:recordlength 500;:ch2:scale 5;:select:CH3 on;"
                        ":data:encdg ascii;width 2;source CH2;start 10;:*ESE 4");
    messageReply(scope, "*RST");
    EXPECT_EQ(messageReply(scope, "acq:mode?;:horizontal:recordlength?;:ch2:scale?;:select:CH3?;:data?;:*ESE?"),
              "SAMPLE;1000;5.0000E-01;0;RIBINARY;CH1;1;99000;REF1;1;4\n");
    EXPECT_EQ(messageReply(scope, "allocate:waveform:REF2?;:wfmpre:REF2:yoff?;:data:source REF2;:curve?"),
              "500;7;#3500" + data + "\n");
    EXPECT_TRUE(scope.errors().empty()) << scope.errors().front();
}

// Each error class by a representative command: its code is read back from the
// queue, and its bit is set in the event status register.
TEST(ScopeEvents, EachErrorClassSetsItsBitAndQueuesItsCode) {
    struct Case {
        const char* message;
        int code;
        BYTE bit;
        int summary;  // the ESR class bit's decimal value
    };
    const Case cases[] = {
        {"no:such:header", 113, sim::esrBits::commandError, 32},
        {"data:start one", 104, sim::esrBits::commandError, 32},
        {"data:source", 109, sim::esrBits::commandError, 32},
        {"data:source CH1,CH2", 108, sim::esrBits::commandError, 32},
        {"curve #210abc", 161, sim::esrBits::commandError, 32},
        {"data:source CH9", 241, sim::esrBits::executionError, 16},
        {"data:source BOGUS", 224, sim::esrBits::executionError, 16},
        {"wfmpre:MATH4:ymult?", 241, sim::esrBits::executionError, 16},
        {"data:source CH3;:curve?", 221, sim::esrBits::executionError, 16},
        {"data:source REF1;:curve?", 221, sim::esrBits::executionError, 16},
        {"data:target REF1;:curve #15abcde", 221, sim::esrBits::executionError, 16},
        {"horizontal:recordlength 1", 222, sim::esrBits::executionError, 16},
        {"wfmpre:CH1:yoff 3", 200, sim::esrBits::executionError, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        sim::Scope scope = quietScope();
        EXPECT_EQ(messageReply(scope, c.message), "");
        EXPECT_EQ(scope.status().eventStatus, c.bit);
        EXPECT_EQ(messageReply(scope, "*ESR?;EVENT?;EVENT?"), std::to_string(c.summary) + ";" +
                                                                  std::to_string(c.code) + ";0\n");
    }
}

// Event texts are 7-bit, as a client's reader expects: a byte from 0x80 up that a
// client sent stands as \xNN in them, and in the trace's report.
TEST(ScopeEvents, EventTextsHoldSevenBitTextOnly) {
    sim::Scope scope = quietScope();
    std::vector<std::string> reported;
    scope.reportEventsTo([&](const sim::Event& event) { reported.push_back(event.detail); });
    messageReply(scope, "*CLS;:NOSUCH\xc3\xa9\xff");
    EXPECT_EQ(messageReply(scope, "allev?"), "113,\"Undefined header; NOSUCH\\xc3\\xa9\\xff\"\n");
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0], "NOSUCH\\xc3\\xa9\\xff");
}

TEST(ScopeEvents, TwoReferenceModelsRefuseTheThirdReference) {
    sim::Scope scope = quietScope("kvx950");
    messageReply(scope, "data:target REF2;:data:target REF3;:data:source REF5");
    EXPECT_EQ(messageReply(scope, "data:target?;source?;:ALLEV?"),
              "REF2;CH1;241,\"Hardware missing; DATA:TARGET: no REF3 on the kvx950\","
              "241,\"Hardware missing; DATA:SOURCE: no REF5 on the kvx950\"\n");
    EXPECT_EQ(messageReply(scope, "select:REF3?;:ALLEV?"), "241,\"Hardware missing; SELECT:REF3?: no REF3 on the kvx950\"\n");
}

TEST(ScopeEvents, ARefusedDataSourceLeavesTheSourceAsItWas) {
    sim::Scope scope = quietScope();
    std::string ch2 = messageReply(scope, "data:source CH2;:curve?");
    EXPECT_EQ(messageReply(scope, "data:source CH9;:data:source?"), "CH2\n");
    EXPECT_EQ(messageReply(scope, "curve?"), ch2);
    EXPECT_EQ(messageReply(scope, "EVMSG?"),
              "241,\"Hardware missing; DATA:SOURCE: no CH9 on the kvx910\"\n");
}

TEST(ScopeEvents, QueryErrorsForAnInterruptedAndAnUnterminatedQuery) {
    sim::Scope scope = quietScope();
    const BYTE ask[] = {'*', 'I', 'D', 'N', '?'};
    scope.listen(ask, sizeof ask, true);
    EXPECT_TRUE(scope.status().messageAvailable);
    messageReply(scope, "*OPC");  // the unread identification is dropped
    EXPECT_FALSE(scope.status().messageAvailable);
    BYTE byte;
    EXPECT_EQ(scope.talk(&byte, 1).count, 0u);  // nothing to say
    EXPECT_EQ(messageReply(scope, "*ESR?;ALLEV?"),
              "5;410,\"Query INTERRUPTED; an unread reply dropped by a new message\",402,\"Operation complete\","
              "420,\"Query UNTERMINATED; a read with no reply to give\"\n");
}

// A message longer than the scope's input buffer is dropped whole: a device-dependent error.
TEST(ScopeEvents, AnOverlongMessageIsADeviceDependentError) {
    sim::Scope scope = quietScope();
    const std::string overlong = "data:source CH2;:" + std::string(1 << 20, ' ');
    scope.listen(reinterpret_cast<const BYTE*>(overlong.data()), DWORD(overlong.size()), true);
    EXPECT_EQ(scope.status().eventStatus, sim::esrBits::deviceError);
    EXPECT_EQ(messageReply(scope, "*ESR?;EVENT?;:data:source?"), "8;300;CH1\n");
}

TEST(ScopeEvents, TheQueueAnswersEachEventOnceAndSaysWhenItIsEmpty) {
    sim::Scope scope = newScope("kvx910");
    EXPECT_EQ(messageReply(scope, "header off;:EVMSG?"), "401,\"Power on\"\n");
    EXPECT_EQ(messageReply(scope, "EVMSG?;EVENT?;ALLEV?"),
              "0,\"No events to report - queue empty\";0;0,\"No events to report - queue empty\"\n");
    messageReply(scope, "bad1;bad2");
    EXPECT_EQ(messageReply(scope, "header on;:EVENT?;EVMSG?"), "EVENT 113;EVMSG 113,\"Undefined header; bad2\"\n");
}

TEST(ScopeEvents, AFullQueueEndsInQueueOverflow) {
    sim::Scope scope = quietScope();
    for (size_t i = 0; i < sim::eventsKept + 5; ++i) messageReply(scope, "bad");
    ASSERT_EQ(scope.status().queue.size(), sim::eventsKept);
    EXPECT_EQ(scope.status().queue.front().code, 113);
    EXPECT_EQ(scope.status().queue.back().code, 350);
    messageReply(scope, "*CLS");
    EXPECT_EQ(messageReply(scope, "*ESR?;EVENT?"), "0;0\n");
}

// The status byte: MAV while a reply waits, ESB from the enabled events, and the
// service request from the enabled summaries, raised once and withdrawn by *CLS.
TEST(ScopeStatusByte, SummarisesTheEnabledEventsAndTheOutput) {
    struct Case {
        const char* setup;
        BYTE statusByte;
        bool requesting;
    };
    const Case cases[] = {
        {"", 0, false},
        {"bad", 0, false},                                                // a command error, not enabled
        {"*ESE 32;:bad", sim::stbBits::eventSummary, false},              // enabled, no service request
        {"*ESE 32;*SRE 32;:bad", sim::stbBits::eventSummary | 0x40, true},  // and a service request
        {"*ESE 16;*SRE 32;:bad", 0, false},                                // another class enabled
        {"*ESE 1;*SRE 32;*OPC", sim::stbBits::eventSummary | 0x40, true},
        {"*SRE 16;*IDN?", sim::stbBits::messageAvailable | 0x40, true},
        {"*ESE 32;*SRE 32;:bad;:*CLS", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setup);
        sim::Scope scope = quietScope();
        const std::string setup = c.setup;
        scope.listen(reinterpret_cast<const BYTE*>(setup.data()), DWORD(setup.size()), true);
        EXPECT_EQ(sim::statusByte(scope.status()), c.statusByte);
        EXPECT_EQ(scope.status().requestingService, c.requesting);
        // A serial poll gives RQS and clears it; the summary stays.
        EXPECT_EQ(sim::serialPollByte(scope.status()), c.statusByte);
        EXPECT_FALSE(scope.status().requestingService);
        EXPECT_EQ(sim::statusByte(scope.status()), c.statusByte);
    }
}

// The message and its reply through a further interface; "" when no reply waits.
std::string interfaceReply(sim::ScopeInterface& interface, std::string_view message) {
    interface.listen(reinterpret_cast<const BYTE*>(message.data()), DWORD(message.size()), true);
    std::string reply(interface.replyWaiting(), '\0');
    if (reply.empty()) return "";
    reply.resize(interface.talk(reinterpret_cast<BYTE*>(reply.data()), DWORD(reply.size())).count);
    return reply;
}

void gpibWrite(sim::Scope& scope, std::string_view bytes, bool end) {
    scope.listen(reinterpret_cast<const BYTE*>(bytes.data()), DWORD(bytes.size()), end);
}

// Half a message at the GPIB port is not joined to another interface's message, and
// goes on after it as if nothing had come between.
TEST(ScopeInterfaces, AMessageIsNeverJoinedToAnotherInterfacesMessage) {
    sim::Scope scope = quietScope();
    sim::ScopeInterface lan(scope);
    const std::string identity = messageReply(scope, "*IDN?");
    ASSERT_FALSE(identity.empty());
    gpibWrite(scope, "DATA:STOP 1", false);
    EXPECT_EQ(interfaceReply(lan, "*IDN?"), identity);
    EXPECT_FALSE(scope.status().messageAvailable);  // the reply is not the GPIB port's
    EXPECT_EQ(messageReply(scope, ";:DATA:STOP?"), "1\n");
    // Half a message at the interface is kept from the GPIB port's messages alike.
    lan.listen(reinterpret_cast<const BYTE*>("DATA:STOP 2"), 11, false);
    EXPECT_EQ(messageReply(scope, "DATA:STOP?"), "1\n");
    EXPECT_EQ(interfaceReply(lan, ";:DATA:STOP?"), "2\n");
    EXPECT_TRUE(scope.errors().empty()) << scope.errors()[0];
}

// Each interface's reply waits for it: a message at the other interface does not
// interrupt it, and a device clear at the GPIB port leaves the interface's be.
TEST(ScopeInterfaces, EachReplyWaitsForTheInterfaceThatAsked) {
    sim::Scope scope = quietScope();
    sim::ScopeInterface lan(scope);
    gpibWrite(scope, "DATA:STOP?", true);
    EXPECT_EQ(interfaceReply(lan, "DATA:START?"), "1\n");
    EXPECT_TRUE(scope.status().messageAvailable);
    BYTE reply[16];
    sim::Talk talk = scope.talk(reply, sizeof reply);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(reply), talk.count), messageReply(scope, "DATA:STOP?"));
    EXPECT_TRUE(talk.end);

    lan.listen(reinterpret_cast<const BYTE*>("DATA:START?"), 11, true);
    scope.clear();
    EXPECT_EQ(lan.replyWaiting(), 2u);
    lan.clear();
    EXPECT_EQ(lan.replyWaiting(), 0u);
    EXPECT_TRUE(scope.errors().empty()) << scope.errors()[0];
}

// The status registers and the event queue are the scope's: what a message at one
// interface raises, a serial poll at the GPIB port sees and the queue gives anywhere.
TEST(ScopeInterfaces, ShareTheStatusAndTheEventQueue) {
    sim::Scope scope = quietScope();
    sim::ScopeInterface lan(scope);
    messageReply(scope, "*ESE 32;*SRE 32");
    EXPECT_EQ(interfaceReply(lan, "FOO"), "");
    EXPECT_TRUE(scope.requestsService());
    EXPECT_EQ(interfaceReply(lan, "*IDN?").empty(), false);
    EXPECT_TRUE(scope.requestsService());  // the interface's reply is no serial poll
    EXPECT_EQ(scope.serialPoll(), sim::stbBits::eventSummary | sim::stbBits::requestService);
    EXPECT_EQ(messageReply(scope, "EVMSG?"), "113,\"Undefined header; FOO\"\n");
}

// A silent scope takes nothing at any interface and says nothing.
TEST(ScopeInterfaces, ASilentScopeTakesNothing) {
    sim::Scope scope = quietScope();
    sim::ScopeInterface lan(scope);
    scope.faults().silent = true;
    EXPECT_EQ(interfaceReply(lan, "*IDN?"), "");
    scope.faults().silent = false;
    EXPECT_EQ(lan.replyWaiting(), 0u);
    EXPECT_EQ(interfaceReply(lan, "DATA:START?"), "1\n");
}

}  // namespace
