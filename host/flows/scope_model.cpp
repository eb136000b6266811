#include "host/flows/scope_model.h"

#include "gpib/config.h"
#include "host/flows/gpib_link.h"
#include "host/flows/messages.h"
#include "host/flows/session.h"
#include "host/flows/state_file.h"

namespace {

// What each build's scope says in its identification, as the build's profile
// expects it (identPrefix).
struct Identification {
    const char* model;
    const char* prefix;
};
constexpr Identification identifications[] = {
    {"kvx910", "ORN/KVX 91"}, {"kvx270", "ORN/KVX 27"}, {"kvx920", "ORN/KVX 92"}, {"kvx930", "ORN/KVX 93"},
    {"kvx940", "ORN/KVX 94"}, {"kvx250", "ORN/KVX 25"}, {"kvx230", "ORN/KVX 23"}, {"kvx950", "ORN/KVX 95"},
};

// A reply is a line; the drivers read 510 bytes of it.
constexpr size_t longestIdentification = 510;

}  // namespace

std::string modelOfIdentification(const std::string& reply) {
    for (const Identification& known : identifications)
        if (reply.find(known.prefix) != std::string::npos) return known.model;
    return "";
}

std::string familyOfIdentification(const std::string& reply) {
    for (const Identification& known : identifications) {
        const size_t at = reply.find(known.prefix);
        if (at == std::string::npos) continue;
        const size_t start = at + std::string(known.prefix).find('/') + 1;
        return reply.substr(start, reply.find_first_of(",\r\n", start) - start);
    }
    return "";
}

std::string identificationAt(int board, int primary, int secondary, std::string& reply) {
    GpibLink link;
    if (std::string why = link.open(board); !why.empty()) return why;
    std::string why = link.write(primary, secondary, "ID?");
    if (why.empty()) why = link.read(primary, secondary, reply, longestIdentification);
    link.unaddress();
    return why;
}

// The build of the scope that answers at the address, "" for none.
std::string askedModel(int board, int primary, int secondary) {
    std::string reply;
    return identificationAt(board, primary, secondary, reply).empty() ? modelOfIdentification(reply) : "";
}

bool resolveModel(GlobalOptions& options, bool onTheBus) {
    if (options.model != autoModel) return true;
    // Nothing to ask: no bus, or the built-in simulated scope, which is the default build's.
    const bool builtIn = options.bus.empty() && gpib::configurationFile().empty() && !options.busInUse;
    if (!onTheBus || builtIn || !options.driverPath.empty()) {
        options.model = defaultModel;
        return true;
    }
    // A simulated bus's scope without a model of its own is the default build's.
    GlobalOptions probing = options;
    probing.model = defaultModel;
    if (!configureBus(probing)) return false;
    std::string model;
    // Without an address, first where an earlier search found a scope asked for at this
    // one, as the driver of the build that answers there is pointed to it.
    if (!options.addressGiven)
        for (int found : rememberedAddresses(stateFolder(options.stateDir), options.board, options.address,
                                             options.secondary))
            if (model.empty() && found != options.address) model = askedModel(options.board, found, options.secondary);
    if (model.empty()) model = askedModel(options.board, options.address, options.secondary);
    // With a search, the first scope of any family on the board.
    if (model.empty() && options.search) sayNote("searching the bus");
    for (int primary = 0; model.empty() && options.search && primary <= 30; ++primary) {
        if (primary == options.address) continue;
        model = askedModel(options.board, primary, options.secondary);
        if (!model.empty()) options.foundByModelSearch = primary;
    }
    // None: the default build, whose driver says where it looked and what the board said.
    options.model = model.empty() ? defaultModel : model;
    return true;
}
