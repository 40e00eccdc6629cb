# The simulator client's sources for the platform being built, as absolute paths: the client API over the
# stand-in transport everywhere, and on Windows the simulator's own library loaded at run time
# (library_win32.cpp). simconnect_standin_sources leaves that one out: what the stand-in SimConnect.dll
# builds from (tools/simconnect_dll), which is no client of the simulator's library.
file(GLOB simconnect_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*.cpp)
skyloom_platform_sources(simconnect_sources)
set(simconnect_standin_sources ${simconnect_sources})
list(FILTER simconnect_standin_sources EXCLUDE REGEX "/library_win32\\.cpp$")
