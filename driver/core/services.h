// The host services an export copied from the table at its start, and calls
// through them during the same call, also from its dialogs.
#pragma once

#include "win16/files.h"
#include "win16/types.h"

void fetchServices(HGLOBAL servicesTable);

WORD callHelp(HWND owner, const char* key);
// The host's text for the value; `text` holds 100 bytes.
void callFormatNumber(double value, double format, char* text);
// true and the value when the host reads the text as a number.
bool callParseNumber(const char* text, double& value);
HGLOBAL callCreateWaveform(const char* name, const OFSTRUCT& fileStruct, WORD kind);
