// A library the stand-in SimConnect.dll of the needs-dependency kind imports, and which the tests leave
// out, so that the library cannot load for a missing dependency (Windows error 126).
extern "C" __declspec(dllexport) int skyloom_standin_dependency() {
    return 1;
}
