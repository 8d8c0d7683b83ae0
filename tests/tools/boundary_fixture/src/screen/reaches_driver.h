// Takes a driver's record instead of defining its own.
#pragma once

#include "pc/runtime/runtime.h"
#include "pc/xms/xms_driver.h"
