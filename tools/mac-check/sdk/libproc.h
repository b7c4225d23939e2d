// The part of libproc Tandrel uses (<libproc.h>, <sys/proc_info.h> of the macOS SDK).
#pragma once

#include <stdint.h>

#define PROC_PIDPATHINFO_SIZE 1024
#define PROC_PIDPATHINFO_MAXSIZE (4 * 1024)

#ifdef __cplusplus
extern "C" {
#endif
/// The path of the executable process `pid` runs; its length, or 0 or less on failure.
int proc_pidpath(int pid, void* buffer, uint32_t buffersize);
int proc_listallpids(void* buffer, int buffersize);
#ifdef __cplusplus
}
#endif
