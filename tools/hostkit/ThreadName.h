// Names the calling thread, so top and perf tell the host tool's stages apart; a no-op elsewhere.
#pragma once

#ifdef __linux__
#include <pthread.h>
#endif

inline void NameThisThread(const char* name) {
#ifdef __linux__
    pthread_setname_np(pthread_self(), name);
#else
    (void)name;
#endif
}
