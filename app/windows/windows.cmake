# The Windows program: its own resources and its installed folder. Included
# by app/CMakeLists.txt in the Windows build, where it stands for the Linux
# layout (program in lib/qel-vardek-gate, a link in bin/, the HTTP module).

# The file's own icon, version and manifest (qel_vardek_gate.rc.in), and a
# program of the GUI subsystem: started from Explorer it opens no console.
enable_language(RC)
set(QVG_ICON_FILE ${PROJECT_SOURCE_DIR}/resources/qel-vardek-logo.ico)
set(QVG_MANIFEST_FILE ${CMAKE_CURRENT_BINARY_DIR}/windows/qel_vardek_gate.exe.manifest)
configure_file(windows/qel_vardek_gate.exe.manifest.in ${QVG_MANIFEST_FILE} @ONLY)
configure_file(windows/qel_vardek_gate.rc.in windows/qel_vardek_gate.rc @ONLY)
target_sources(qel_vardek_gate PRIVATE ${CMAKE_CURRENT_BINARY_DIR}/windows/qel_vardek_gate.rc)
set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/windows/qel_vardek_gate.rc PROPERTIES
  OBJECT_DEPENDS "${QVG_ICON_FILE};${QVG_MANIFEST_FILE}")
set_target_properties(qel_vardek_gate PROPERTIES WIN32_EXECUTABLE ON)

# One folder holds it all: the program, its resources, Qt's DLLs of the
# modules it links (Network for the local socket that a later start hands
# its files over by; none of its TLS plugins), the plugins it loads (the windows platform and the ICO
# reader for the window icon, in the folders beside the program where Qt
# looks first, with no qt.conf; it selects Qt's own fusion style, so no
# style plugin comes along) and the compiler's runtime DLLs that they and the
# program need. Every other DLL their import tables name is Windows' own.
# The list is explicit: CMake's runtime-dependency sets look the import
# tables' names up in lower case (qt6core.dll), which a Linux file system
# doesn't find. The Windows package test checks it against the import
# tables both ways.
qvg_install_target(qel_vardek_gate RUNTIME DESTINATION ${QVG_INSTALL_APPDIR})
# Its console twin, which a console picks for the bare name (app/console_twin_win.cpp).
qvg_install_target(qel_vardek_gate_console RUNTIME DESTINATION ${QVG_INSTALL_APPDIR})
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::Core Qt6::Gui Qt6::Widgets Qt6::Network
  RUNTIME DESTINATION ${QVG_INSTALL_APPDIR})
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QWindowsIntegrationPlugin
  LIBRARY DESTINATION ${QVG_INSTALL_APPDIR}/platforms)
install(IMPORTED_RUNTIME_ARTIFACTS Qt6::QICOPlugin
  LIBRARY DESTINATION ${QVG_INSTALL_APPDIR}/imageformats)
set(runtime_dlls "")
foreach(dll libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${dll}
    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
  if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
    message(FATAL_ERROR "The compiler knows no ${dll}")
  endif()
  file(REAL_PATH "${found}" found)
  list(APPEND runtime_dlls ${found})
endforeach()
install(PROGRAMS ${runtime_dlls} DESTINATION ${QVG_INSTALL_APPDIR})
# Debian's copies keep their debugging sections (libstdc++-6.dll 24 MB, 2 MB
# without): stripped, as the program is, when the packages are made
# (cmake --install --strip).
set(strip_runtime "")
foreach(dll ${runtime_dlls})
  get_filename_component(name ${dll} NAME)
  string(APPEND strip_runtime
    "execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${name}\" COMMAND_ERROR_IS_FATAL ANY)\n")
endforeach()
install(CODE "if(CMAKE_INSTALL_DO_STRIP)\n${strip_runtime}endif()")
