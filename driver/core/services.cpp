/*
 * Copies four host entry points from the services table into file-level variables, through which
 * the call wrappers then reach the host. fetchServices has to run before them in each export,
 * because until then the entries are null or left from an earlier call. With a null entry a
 * wrapper calls nothing and returns 0, false or empty text.
 */
#include "driver/core/services.h"

#include "records/records.h"
#include "records/services.h"
#include "win16/memory.h"
#include "win16/modules.h"

namespace {

FARPROC helpEntry = 0;
FARPROC formatEntry = 0;
FARPROC parseEntry = 0;
FARPROC createEntry = 0;

template <class Signature>
Signature* service(FARPROC entry) {
    return entry ? win16::procFromInstance<Signature>(entry) : nullptr;
}

}  // namespace

void fetchServices(HGLOBAL servicesTable) {
    const void* table = GlobalLock(servicesTable);
    helpEntry = servicesTable::helpService.get(table);
    formatEntry = servicesTable::formatNumberService.get(table);
    parseEntry = servicesTable::parseNumberService.get(table);
    createEntry = servicesTable::createWaveformService.get(table);
    GlobalUnlock(servicesTable);
}

WORD callHelp(HWND owner, const char* key) {
    auto* help = service<services::HelpService>(helpEntry);
    return help ? help(owner, 0, key, 1) : 0;
}

void callFormatNumber(double value, double format, char* text) {
    // Cleared first, so the text is a valid empty string even without a formatter.
    text[0] = '\0';
    if (auto* formatter = service<services::FormatNumberService>(formatEntry)) formatter(&value, format, text);
}

bool callParseNumber(const char* text, double& value) {
    auto* parse = service<services::ParseNumberService>(parseEntry);
    // The host's parser reports success as 0; without an entry, value stays untouched.
    return parse && parse(text, &value) == 0;
}

HGLOBAL callCreateWaveform(const char* name, const OFSTRUCT& fileStruct, WORD kind) {
    auto* create = service<services::CreateWaveformService>(createEntry);
    return create ? create(name, fileStruct, 1, 0, kind, 8) : 0;
}
