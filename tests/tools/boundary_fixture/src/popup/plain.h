// Only what a program has anyway: nothing to report.
#pragma once

#include "pc/machine/memory.h"
#include "pc/machine/processor.h"
#include "pc/machine/records.h"
#include "pc/runtime/runtime.h"
#include "pc/runtime/short_string.h"
