#pragma once
// Which thread may write the engine's state. The worker marks itself for the length of a run; the
// engine's owners check, in debug builds, that the thread writing them is that worker. Called from the
// worker (the mark) and from any thread (the check).

// The calling thread is the engine's worker while the mark lives. A newer mark replaces an older one.
class EngineThreadMark {
public:
    EngineThreadMark();
    ~EngineThreadMark();
    EngineThreadMark(const EngineThreadMark&) = delete;
    EngineThreadMark& operator=(const EngineThreadMark&) = delete;
};

// True on the marked worker, and on every thread while no worker is marked (start-up, between two runs,
// tests that drive the engine from their own thread).
bool gf_onEngineThread();

// Ends the process with a log line naming the owner when the calling thread may not write it.
void gf_checkEngineThread(const char* owner);

// Where an owner is written. Compiled out in release builds.
#ifdef NDEBUG
#define SKYLOOM_ENGINE_THREAD_ONLY(owner) ((void)0)
#else
#define SKYLOOM_ENGINE_THREAD_ONLY(owner) gf_checkEngineThread(owner)
#endif
