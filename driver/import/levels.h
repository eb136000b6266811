// Received curve bytes as the host's 32-bit samples.
#pragma once

#include "win16/types.h"

// Sign-extends `count` levels into `samples`, which must not overlap `bytes`.
void widenLevels(const BYTE* bytes, DWORD count, LONG* samples);
