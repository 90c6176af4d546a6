# Cross-compiling for 64-bit Windows with Debian's MinGW-w64.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SORVANE_MINGW_TRIPLET x86_64-w64-mingw32)
# The POSIX-threads variant: the Win32 one has no std::thread or std::mutex,
# which the conversion's reader and writer and the window's worker use.
set(CMAKE_C_COMPILER ${SORVANE_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SORVANE_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${SORVANE_MINGW_TRIPLET}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${SORVANE_MINGW_TRIPLET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Libraries built for Windows outside the system root (the static wxMSW that
# scripts/build-windows makes) are looked up under their own prefix too.
if(wxWidgets_CONFIG_EXECUTABLE)
  cmake_path(GET wxWidgets_CONFIG_EXECUTABLE PARENT_PATH wx_bin_dir)
  cmake_path(GET wx_bin_dir PARENT_PATH wx_prefix)
  list(APPEND CMAKE_FIND_ROOT_PATH ${wx_prefix})
endif()
