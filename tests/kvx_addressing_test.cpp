// kvx --resource: the board and addresses of the scope given as an instrument
// resource string, as the engineer at the bench writes them.
#include "kit/command_kit.h"
#include "kit/folder_kit.h"

namespace {

using kit::contains;

class KvxAddressing : public kit::FolderTest {
protected:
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

TEST_F(KvxAddressing, AResourceOfAnotherKindOrWithAnotherAddressIsAUsageError) {
    struct Case {
        std::string arguments;
        std::string said;
    };
    const Case cases[] = {
        {"--resource TCPIP0::192.168.1.4::INSTR", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},
        {"--resource USB0::0x1234::0x5678::SN1::INSTR", "speaks GPIB[board]::primary[::secondary][::INSTR] only"},
        {"--resource GPIB0::31::INSTR", "the primary address is 0 to 30"},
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

}  // namespace
