// kvx --version as a user runs it: the command's version, then the build's own
// text as its GETDRIVERVERSION export gives it, for every build.
#include <cstring>
#include <string>

#include "host/driver.h"
#include "kit/command_kit.h"
#include "kit/kit.h"
#include "records/records.h"

namespace {

using kit::runKvx;

// GETDRIVERVERSION of the build, called here the way the host calls it.
std::string versionOfBuild(const std::string& model) {
    kit::LoadedBuild build(model);
    if (build.instance < 32) return "not loaded";
    kit::Block block(versionBlock::size);
    driverExport(build.instance, exports::getDriverVersion)(block.handle);
    std::string text = static_cast<const char*>(GlobalLock(block.handle));
    GlobalUnlock(block.handle);
    return text;
}

TEST(KvxVersion, SaysItsOwnVersionAndTheBuildsForEveryModel) {
    for (const std::string& model : kit::allModels) {
        std::string version = versionOfBuild(model);
        version = version.substr(version.find_first_not_of(' '));
        version.erase(version.find_last_not_of(' ') + 1);
        for (const std::string& arguments : {"--model " + model + " --version", "--version --model " + model}) {
            kit::CommandRun run = runKvx(arguments);
            EXPECT_EQ(run.status, 0) << arguments;
            EXPECT_EQ(run.output, std::string("kvx ") + KVX_VERSION + "\n" + model + " driver " + version +
                                      " (Driver for the KVX series scopes)\n")
                << arguments;
        }
    }
}

TEST(KvxVersion, ADriverThatCannotBeLoadedIsAFailure) {
    kit::CommandRun run = runKvx("--driver /nonexistent/kvx910.so --version");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.output,
              "kvx: cannot load /nonexistent/kvx910.so: the driver, or a library it needs, was not found\n");
}

}  // namespace
