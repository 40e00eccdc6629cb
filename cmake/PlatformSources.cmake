# One file per platform where the platforms differ: X_posix.cpp for POSIX, X_win32.cpp for Windows, no
# suffix for portable code (tools/check_os_headers.py holds platform/ to it). Included by Skyloom.cmake and
# by the stand-in SimConnect.dll's own project (tools/simconnect_dll), which builds without the rest.

# skyloom_platform_sources(list_var): keeps the sources of the platform being built: X_win32.cpp (and
# X_win32_tests.cpp) on Windows only, X_posix.cpp (X_posix_tests.cpp) everywhere but Windows, the rest
# everywhere.
function(skyloom_platform_sources list_var)
  set(kept)
  foreach(source ${${list_var}})
    get_filename_component(name ${source} NAME_WE)
    if(name MATCHES "_win32(_tests)?$")
      if(WIN32)
        list(APPEND kept ${source})
      endif()
    elseif(name MATCHES "_posix(_tests)?$")
      if(NOT WIN32)
        list(APPEND kept ${source})
      endif()
    else()
      list(APPEND kept ${source})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
