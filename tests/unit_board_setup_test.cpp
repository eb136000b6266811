// The driver's board set-up (timeout 10 s, system controller, remote enable, interface
// clear) as each kind of backend receives it: the library's trace of the board lines
// the driver drove, and what the backend makes of each step (this program links the
// kvx910 build's objects).
#include <cstdlib>
#include <filesystem>

#include "driver/bus/bus_library.h"
#include "driver/bus/gpib_binding.h"
#include "driver/bus/instrument.h"
#include "gpib/config.h"
#include "gpib/trace.h"
#include "kit/bus_kit.h"
#include "kit/linked_driver_kit.h"
#include "kit/serve_kit.h"
#include "kit/stand_in_kit.h"
#include "records/records.h"
#include "sim/bus.h"

namespace {

constexpr WORD scopeAtOne = 1;  // GPIB0, primary 1, no secondary
constexpr WORD oneSecond = 11;  // timeout code

class BoardSetup : public kit::LinkedDriverTest {
protected:
    // The driver's initialisation of GPIB0 under `configuration`, and the board lines
    // the library traced for it. The board starts from a timeout of 1 s, so that only
    // the driver's set-up gives it its 10 s; setting a timeout tells the one it
    // replaces, which is then put back.
    std::vector<std::string> setUpBoard(const std::string& configuration) {
        EXPECT_EQ(gpib::configure(configuration), "");
        const INT16 board = findBoard("GPIB0");
        setTimeout(board, oneSecond);
        gpib::clearTrace();
        kit::InstrumentRecord record = kit::instrumentOn(0, 1);
        EXPECT_EQ(initInstrumentBus(record.data()), 0);
        const std::vector<std::string> lines = kit::traceTexts();
        setTimeout(board, timeoutTenSeconds);
        const WORD left = errorCode();
        setTimeout(board, left);
        EXPECT_EQ(left, timeoutTenSeconds);
        return lines;
    }
    // The reply to "ID?" from the scope at 1, through the board just set up.
    static std::string identity() {
        if (deviceWrite(scopeAtOne, "ID?", 3) != 3) return "";
        char reply[101];
        return deviceReadText(reply, 100, scopeAtOne) > 0 ? reply : "";
    }

    const std::vector<std::string> boardLines{"REN 1", "IFC"};
};

TEST_F(BoardSetup, ASimulatedBusGetsRemoteEnableInterfaceClearAndTheTenSecondTimeout) {
    EXPECT_EQ(setUpBoard("GPIB0 sim scope=kvx910@1"), boardLines);
    // Remote enable is on: the scope addressed to listen goes remote.
    addressListener(scopeAtOne);
    EXPECT_TRUE(sim::bus(0).remote({1, sim::noSecondary}));
    // The scope has nothing to say: the read waits the board's 10 s.
    win16::useVirtualClock(5000, 0);
    char reply[11];
    const DWORD before = GetTickCount();
    EXPECT_EQ(deviceRead(scopeAtOne, reply, 10), -1);
    EXPECT_EQ(GetTickCount() - before, 10000u);
}

TEST_F(BoardSetup, ALinuxGpibCardGetsEveryStepInTheDriversOrder) {
    kit::StandIn standIn{kit::standInPath};
    ASSERT_TRUE(standIn.loaded());
    standIn.reset();
    EXPECT_EQ(setUpBoard("GPIB0 linux-gpib library=" + kit::standInPath), boardLines);
    EXPECT_NE(identity().find("ORN/KVX 91"), std::string::npos);
    // The library's own calls on board 0 by its index: the own address read, probed and
    // restored, controller, remote
    // enable, interface clear; the timeout goes with the first transfer.
    std::vector<std::string> calls;
    for (const std::string& call : standIn.calls())
        if (call.rfind("ibcmd(", 0) != 0 && call.rfind("ibwrt(", 0) != 0 && call.rfind("ibrd(", 0) != 0 &&
            call.rfind("ibeot(", 0) != 0)
            calls.push_back(call);
    ASSERT_GE(calls.size(), 9u);
    EXPECT_EQ(std::vector<std::string>(calls.end() - 8, calls.end()),
              (std::vector<std::string>{"ibask(0,1)", "ibpad(0,30)", "ibask(0,1)", "ibpad(0,0)", "ibrsc(0,1)",
                                        "ibsre(0,1)", "ibsic(0)", "ibtmo(0,13)"}));
}

TEST_F(BoardSetup, AControllerAdapterGetsInterfaceClearAndAnswersAfterIt) {
    char folder[] = "/tmp/board-setup-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    {
        kit::ServerProcess server;
        ASSERT_NO_FATAL_FAILURE(server.start(std::string(folder) + "/server-errors"));
        EXPECT_EQ(setUpBoard("GPIB0 prologix device=tcp:" + server.adapterAddress), boardLines);
        EXPECT_NE(identity().find("ORN/KVX 91"), std::string::npos);
    }
    std::filesystem::remove_all(folder);
}

}  // namespace
