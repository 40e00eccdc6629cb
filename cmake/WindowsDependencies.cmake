# The libraries of the Windows build: static archives from the prefix that
# tools/windows/build-deps.sh makes (SKYLOOM_WINDOWS_DEPS), with the same target names as the Linux
# build's packages give.
if(NOT SKYLOOM_WINDOWS_DEPS OR NOT EXISTS ${SKYLOOM_WINDOWS_DEPS}/.complete)
  message(FATAL_ERROR "SKYLOOM_WINDOWS_DEPS must name the prefix tools/windows/build-deps.sh made "
                      "(now: '${SKYLOOM_WINDOWS_DEPS}')")
endif()
set(deps ${SKYLOOM_WINDOWS_DEPS})
set(mingw_lib /usr/${SKYLOOM_MINGW_TRIPLET}/lib)

set(THREADS_PREFER_PTHREAD_FLAG ON)
find_package(Threads REQUIRED)
find_package(fmt REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(Microsoft.GSL REQUIRED)
find_package(pugixml REQUIRED)
find_package(GTest REQUIRED)
include(GoogleTest)

add_library(skyloom_zlib STATIC IMPORTED)
set_target_properties(skyloom_zlib PROPERTIES IMPORTED_LOCATION ${mingw_lib}/libz.a)

# libcurl with Schannel.
add_library(CURL::libcurl STATIC IMPORTED)
set_target_properties(CURL::libcurl PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libcurl.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS CURL_STATICLIB
  INTERFACE_LINK_LIBRARIES "skyloom_zlib;ws2_32;crypt32;secur32;bcrypt;advapi32;iphlpapi")

add_library(PkgConfig::LIBZIP STATIC IMPORTED)
set_target_properties(PkgConfig::LIBZIP PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libzip.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_LINK_LIBRARIES "skyloom_zlib;bcrypt;advapi32")

add_library(PkgConfig::SODIUM STATIC IMPORTED)
set_target_properties(PkgConfig::SODIUM PROPERTIES
  IMPORTED_LOCATION ${deps}/lib/libsodium.a
  INTERFACE_INCLUDE_DIRECTORIES ${deps}/include
  INTERFACE_COMPILE_DEFINITIONS SODIUM_STATIC
  INTERFACE_LINK_LIBRARIES advapi32)

# wxWidgets MSW through its wx-config (a shell script, run here).
set(wxWidgets_CONFIG_EXECUTABLE ${deps}/bin/wx-config CACHE FILEPATH "" FORCE)
find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base)
add_library(skyloom_wx INTERFACE)
target_include_directories(skyloom_wx SYSTEM INTERFACE ${wxWidgets_INCLUDE_DIRS})
target_compile_definitions(skyloom_wx INTERFACE ${wxWidgets_DEFINITIONS})
target_compile_options(skyloom_wx INTERFACE ${wxWidgets_CXX_FLAGS})
target_link_libraries(skyloom_wx INTERFACE ${wxWidgets_LIBRARIES})
