// The exported surface of ombjplug.
#pragma once

#include "ombjplug/dib.h"
#include "ombjplug/errors.h"
#include "ombjplug/export.h"
#include "ombjplug/nim.h"
#include "ombjplug/streams.h"
#include "ombjplug/thread_count.h"
#include "ombjplug/thumbnail.h"
#include "ombjplug/write_info.h"

// The settings store lives in the registry: Windows only.
#if defined(_WIN32)
#include "ombjplug/config_param.h"
#endif
