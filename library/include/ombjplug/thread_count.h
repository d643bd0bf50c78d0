// How many threads an encoding uses: by default one per processor (capped);
// a front end may pin the count, 1 keeping everything on the calling thread.
// The output is the same for every count.
#pragma once

#include "ombjplug/export.h"

extern "C" {
// 0 returns to one thread per processor.
OMBJ_API void OMBJ_CDECL OmbjSetThreadCount(int threads);
OMBJ_API int OMBJ_CDECL OmbjThreadCount();
}
