#pragma once

// What peers may call of the image operations: the resampling of an RGBA
// image (resize.h), which text recognition uses to enlarge small text.
// Pure; any thread.

#include "image/resize.h"
