// Everything of the platform substitute.
#pragma once

#include "win16/clock.h"
#include "win16/dialogs.h"
#include "win16/files.h"
#include "win16/memory.h"
#include "win16/misuse.h"
#include "win16/modules.h"
#include "win16/resources.h"
#include "win16/types.h"
#include "win16/ui.h"
