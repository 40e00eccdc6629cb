// The order in which a thread's thread_local objects are destroyed and their storage freed, under
// MinGW's threads.
//
// A thread_local object with a destructor is destroyed at the thread's end through a thread-exit key of
// the C++ library; its storage (MinGW's emulated TLS) is freed through a key of its own, made at the
// first use of any thread_local. The threads library runs the keys' destructors in the order the keys
// were made, so the storage was freed first and the destructors then ran on freed memory: a thread that
// had filled a thread_local vector crashed as it ended (the scans' worker threads did). A first
// thread-exit function registered before main (and before any thread_local is used) makes the C++
// library's key the first one. The linker keeps this file through the symbol below (platform/os's
// CMakeLists.txt asks for it), since nothing calls into it.
#include <cxxabi.h>

extern "C" {
int skyloom_thread_exit_order = 0;
}

namespace {

void nothingAtThreadExit(void*) {}

__attribute__((constructor(101))) void makeTheThreadExitKeyFirst() {
    __cxxabiv1::__cxa_thread_atexit(nothingAtThreadExit, nullptr, nullptr);
}

} // namespace
