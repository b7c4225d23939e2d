// Read before anything else in each file check-core.sh compiles, with _GNU_SOURCE removed
// and _POSIX_C_SOURCE and _XOPEN_SOURCE set: the first header read fixes glibc's mode for
// the whole file, and in this one its headers declare POSIX.1-2008 with XSI and none of
// GNU's extensions, so a call only glibc has is an undeclared name, as it is on a Mac.
//
// Declared below by hand is only what that mode hides and yet may stay:
//   - the glibc extensions libc++'s own headers call on Linux (its locale and condition
//     variable code; the Mac's libc++ has its own). Of these the Mac lacks only
//     pthread_cond_clockwait, and linux-only-names keeps it out of our code;
//   - what glibc counts as an extension and the Mac has too, each with where the Mac
//     declares it. A name is added here only with that line.

#include <locale.h>
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stddef.h>
#include <time.h>

#if defined(_GNU_SOURCE) || defined(__USE_GNU) || defined(__USE_MISC)
#error "The portability check must compile without glibc's extensions."
#endif

extern "C" {

// libc++'s <locale> and <__bsd_locale_fallbacks.h>.
long long strtoll_l(const char* __restrict, char** __restrict, int, locale_t) noexcept;
unsigned long long strtoull_l(const char* __restrict, char** __restrict, int, locale_t) noexcept;
float strtof_l(const char* __restrict, char** __restrict, locale_t) noexcept;
double strtod_l(const char* __restrict, char** __restrict, locale_t) noexcept;
long double strtold_l(const char* __restrict, char** __restrict, locale_t) noexcept;
int vasprintf(char** __restrict, const char* __restrict, va_list) noexcept;
// libc++'s <__mutex_base>.
int pthread_cond_clockwait(pthread_cond_t* __restrict, pthread_mutex_t* __restrict, clockid_t,
                           const struct timespec* __restrict);

// On the Mac too: <unistd.h>, macOS 10.12 and later.
int mkostemp(char*, int);
// On the Mac too: <string.h>.
void* memmem(const void*, size_t, const void*, size_t) noexcept;

} // extern "C"

// On the Mac too: <signal.h> (BSD's name, which glibc gives only with its extensions).
#ifndef NSIG
#define NSIG _NSIG
#endif
