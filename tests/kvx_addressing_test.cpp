// Addressing as engineers know it: kvx --resource with the board and addresses of
// the scope as an instrument resource string, and kvx query and kvx write, one
// message to the instrument through the GPIB library as a GPIB terminal sends it.
#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

using kit::contains;

// Every run in this fixture uses the virtual clock and one state directory inside the test's own
// folder.
class KvxAddressing : public kit::FolderTest {
protected:
    // The common options come first, so that arguments can go on with further global options
    // before it names the subcommand.
    kit::CommandRun run(const std::string& arguments) const {
        return kit::runKvx("--sim-time virtual --state-dir " + file("state") + " " + arguments);
    }
};

TEST_F(KvxAddressing, AResourceSelectsTheBoardAndAddresses) {
    struct Case {
        std::string arguments;
        int status;
        std::string said;
    };
    // --bus names no board of its own: in the GPIB1 row the scope follows the board in the
    // resource. The lower-case row has no --bus, so the built-in scope is expected at board 2,
    // address 17. The last row shows that a scope with secondary address 3 is not found by its
    // primary address alone.
    const Case cases[] = {
        {"--bus sim:kvx910@5 --resource GPIB0::5::INSTR", 0, "source: CH1\n"},
        {"--bus sim:kvx910@5,3 --resource GPIB0::5::3::INSTR", 0, "source: CH1\n"},
        {"--bus sim:kvx910@5 --resource GPIB1::5::INSTR", 0, "source: CH1\n"},
        {"--resource gpib2::17::instr", 0, "source: CH1\n"},
        // The scope answers at 5, the resource names 6.
        {"--bus sim:kvx910@5 --resource GPIB0::6::INSTR", 1, "No KVX91X on GPIB0 address 6"},
        {"--bus sim:kvx910@5,3 --resource GPIB0::5::INSTR", 1, "No KVX91X on GPIB0 address 5"},
    };
    for (const Case& c : cases) {
        kit::CommandRun result = run(c.arguments + " acquire CH1 -o " + file("x.isf"));
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, c.said)) << c.arguments << "\n" << result.output;
    }
}

// These must be refused as usage errors, with status 2 and the usage text, unlike a well-formed
// resource where no scope answers, which ends with 1.
TEST_F(KvxAddressing, AResourceOfAnotherKindOrWithAnotherAddressIsAUsageError) {
    struct Case {
        std::string arguments;
        std::string said;
    };
    // Address 31 is out because its listen address would be 32 + 31 = 63, which is the unlisten
    // command. The last three rows repeat or add to what the resource says: --address 5 and
    // --board 0 agree with it and are refused all the same, so giving the option is what counts,
    // not its value.
    const Case cases[] = {
        {"--resource TCPIP0::192.168.1.4::INSTR", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},
        {"--resource USB0::0x1234::0x5678::SN1::INSTR", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},
        {"--resource GPIB0::31::INSTR", "the primary address is 0 to 30"},
        {"--resource ''", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},  // given, though empty
        {"--resource GPIB0::5::INSTR --address 5", "excludes"},
        {"--resource GPIB0::5::INSTR --board 0", "excludes"},
        {"--resource GPIB0::5::INSTR --secondary 3", "excludes"},
    };
    for (const Case& c : cases) {
        kit::CommandRun result = run(c.arguments + " acquire CH1 -o " + file("x.isf"));
        EXPECT_EQ(result.status, 2) << c.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, c.said)) << c.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, "Usage: kvx")) << c.arguments << "\n" << result.output;
    }
}

TEST_F(KvxAddressing, AQueryPrintsTheInstrumentsReply) {
    struct Case {
        std::string arguments;
        int status;
        std::string said;
    };
    const Case cases[] = {
        {"query 'ID?'", 0, "ID ORN/KVX 910,"},
        {"--model kvx950 query 'ID?'", 0, "ID ORN/KVX 950"},
        {"query 'wfmpre:ch1:nr_pt?'", 0, "WFMPRE:CH1:NR_PT 1000\n"},
        {"--sim record-length=5000 query 'wfmpre:ch1:nr_pt?'", 0, "WFMPRE:CH1:NR_PT 5000\n"},
        {"query 'header off;:wfmpre:ch1:nr_pt?'", 0, "1000\n"},
        // A block shows as its length and first bytes.
        {"query 'curve?'", 0, "CURVE #41000: a block of 1000 bytes, the first: 00 05 09 0e"},
        // A '#' inside a quoted string is text, not a block.
        {"query 'header off;:data:source CH#123;:evmsg?;evmsg?'", 0,
         "401,\"Power on\";224,\"Illegal parameter value; DATA:SOURCE: no such source: 'CH#123'\"\n"},
        {"--bus sim:kvx910@5,3 --resource GPIB0::5::3::INSTR query 'ID?'", 0, "ID ORN/KVX 910,"},
        {"--trace query 'ID?'", 0, "GPIB0 WRITE \"ID?\" END\n"},
        {"--bus sim:kvx910@1 --address 5 query 'ID?'", 1, "kvx: GPIB0 address 5: no listener: nothing answers at that address\n"},
        {"query 'header off'", 1, "kvx: GPIB0 address 1: timeout: no reply in time\n"},
        {"--bus none query 'ID?'", 1, "kvx: GPIB0: no such board\n"},
        {"query", 2, "MESSAGE is required"},
    };
    for (const Case& c : cases) {
        kit::CommandRun result = run(c.arguments);
        EXPECT_EQ(result.status, c.status) << c.arguments << "\n" << result.output;
        EXPECT_TRUE(contains(result.output, c.said)) << c.arguments << "\n" << result.output;
    }
}

TEST_F(KvxAddressing, AQueryWritesTheRawReplyIntoAFile) {
    kit::CommandRun result = run("query 'curve?' -o " + file("curve.bin"));
    ASSERT_EQ(result.status, 0) << result.output;
    // With a file named, the reply must not show on the terminal as well.
    EXPECT_EQ(result.output, "");
    const std::string bytes = kit::fileText(file("curve.bin"));
    // "CURVE " is 6 bytes, "#41000" another 6, then 1000 bytes of data and the newline: 1013 in
    // all. It is an ASSERT because back() below must not be called on an empty string.
    ASSERT_EQ(bytes.size(), 6 + 6 + 1000 + 1u) << bytes.substr(0, 20);
    EXPECT_EQ(bytes.substr(0, 12), "CURVE #41000");
    EXPECT_EQ(bytes.back(), '\n');
    // Here "-" stands for standard output. Standard error is dropped, so the text checked can only
    // have come that way; rfind from position 0 tests for a prefix.
    kit::CommandRun standardOutput = run("query 'ID?' -o - 2>/dev/null");
    EXPECT_EQ(standardOutput.output.rfind("ID ORN/KVX 910,", 0), 0u) << standardOutput.output;
}

// A write sends its message, then reads the event status (*ESR?) alone: a message
// the instrument refused fails the command, naming the event.
TEST_F(KvxAddressing, AWriteSendsOneMessageAndReadsOnlyTheEventStatus) {
    kit::CommandRun result = run("--trace write 'select:ch2 off'");
    ASSERT_EQ(result.status, 0) << result.output;
    EXPECT_TRUE(contains(result.output, "GPIB0 WRITE \"select:ch2 off\" END\n")) << result.output;
    EXPECT_TRUE(contains(result.output, "GPIB0 WRITE \"*ESR?\" END\n")) << result.output;
    EXPECT_EQ(kit::occurrences(result.output, "READ"), 2u) << result.output;  // the status byte, *ESR?'s reply
    struct Case {
        std::string message;
        std::string said;  // "" for a message taken
    };
    const Case cases[] = {
        {"NOSUCH 1", "kvx: GPIB0 address 1: the message raised a command error: 401,\"Power on\",113,\"Undefined "
                     "header; NOSUCH\"\n"},
        {"data:encdg hex", "kvx: GPIB0 address 1: the message raised an execution error: 401,\"Power on\",224,"
                           "\"Illegal parameter value; DATA:ENCDG: no such encoding: 'hex'\"\n"},
        {"header off;:wfmpre:ch1:nr_pt?", ""},  // a reply left unread is no error of the message
        {"data:encdg rib", ""},
    };
    for (const Case& c : cases) {
        kit::CommandRun written = run("write '" + c.message + "'");
        EXPECT_EQ(written.status, c.said.empty() ? 0 : 1) << c.message << "\n" << written.output;
        EXPECT_EQ(written.output, c.said) << c.message;
    }
    // What it set is the scope's: kept in --sim-state, the next run sees CH2 off.
    const std::string kept = "--sim-state " + file("scope") + " ";
    ASSERT_EQ(run(kept + "write 'select:ch2 off'").status, 0);
    kit::CommandRun asked = run(kept + "query 'select:ch2?'");
    EXPECT_TRUE(contains(asked.output, "0\n")) << asked.output;
    EXPECT_EQ(run(kept + "acquire CH2 -o " + file("ch2.isf")).status, 1);
    EXPECT_EQ(run("--bus sim:kvx910@1 --address 5 write 'header off'").status, 1);
}

}  // namespace
