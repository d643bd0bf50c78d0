// The one export macro of ombjplug and the calling convention of its callbacks.
#pragma once

#if defined(OMBJPLUG_STATIC)
#  define OMBJ_API
#  if defined(_WIN32)
#    define OMBJ_CDECL __cdecl
#  else
#    define OMBJ_CDECL
#  endif
#elif defined(_WIN32)
#  if defined(OMBJPLUG_BUILDING)
#    define OMBJ_API __declspec(dllexport)
#  else
#    define OMBJ_API __declspec(dllimport)
#  endif
#  define OMBJ_CDECL __cdecl
#else
#  define OMBJ_API __attribute__((visibility("default")))
#  define OMBJ_CDECL
#endif
