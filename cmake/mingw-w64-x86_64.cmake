# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix
# thread model, so std::thread and std::mutex work), against the Qt and the
# other libraries that tools/windows-qt builds into a cache outside the repo.
#
# The cache folder is QVG_WINDOWS_CACHE (a cache variable or the environment
# variable of that name) or else ${XDG_CACHE_HOME:-$HOME/.cache}/qel-vardek-gate.
# Under it, qt-<version>-mingw64/ holds Qt and mingw64-deps/ GoogleTest and the
# header-only libraries; both are searched for packages, libraries and headers.
#
# The C++ runtime is linked as DLLs, not statically: Qt's own DLLs already
# need libstdc++-6.dll, libgcc_s_seh-1.dll and libwinpthread-1.dll, and a
# second, static copy of libstdc++ in the program would give the process two
# heaps and two exception runtimes across the Qt boundary. The program ships
# those three DLLs beside itself, as it ships Qt's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVG_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVG_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVG_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVG_MINGW_TRIPLE}-windres)
set(CMAKE_AR /usr/bin/${QVG_MINGW_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB /usr/bin/${QVG_MINGW_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_STRIP /usr/bin/${QVG_MINGW_TRIPLE}-strip CACHE FILEPATH "")
set(CMAKE_OBJDUMP /usr/bin/${QVG_MINGW_TRIPLE}-objdump CACHE FILEPATH "")

if(NOT QVG_WINDOWS_CACHE)
  if(DEFINED ENV{QVG_WINDOWS_CACHE})
    set(QVG_WINDOWS_CACHE "$ENV{QVG_WINDOWS_CACHE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
    set(QVG_WINDOWS_CACHE "$ENV{XDG_CACHE_HOME}/qel-vardek-gate")
  else()
    set(QVG_WINDOWS_CACHE "$ENV{HOME}/.cache/qel-vardek-gate")
  endif()
endif()
# try_compile projects read this file again; pass the folder on to them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QVG_WINDOWS_CACHE)

# The Qt folder carries the host's Qt version in its name (tools/windows-qt
# builds the same version, as a cross build needs the host's tools of it).
file(GLOB QVG_WINDOWS_QT_DIRS LIST_DIRECTORIES true "${QVG_WINDOWS_CACHE}/qt-*-mingw64")
set(QVG_WINDOWS_DEPS_DIR "${QVG_WINDOWS_CACHE}/mingw64-deps")

set(CMAKE_FIND_ROOT_PATH /usr/${QVG_MINGW_TRIPLE} ${QVG_WINDOWS_QT_DIRS} ${QVG_WINDOWS_DEPS_DIR})
list(APPEND CMAKE_PREFIX_PATH ${QVG_WINDOWS_QT_DIRS} ${QVG_WINDOWS_DEPS_DIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# A cross-built Qt runs its code generators (moc, rcc, uic) from the host's
# Qt of the same version.
if(NOT QT_HOST_PATH)
  set(QT_HOST_PATH /usr CACHE PATH "Host Qt for the code generators")
endif()
if(NOT QT_HOST_PATH_CMAKE_DIR)
  set(QT_HOST_PATH_CMAKE_DIR /usr/lib/x86_64-linux-gnu/cmake CACHE PATH "Host Qt's CMake packages")
endif()
