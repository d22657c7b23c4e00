# The Windows installer and a portable ZIP of the same folder, both from the
# install tree (app/, ui/: the program, its resources, Qt's DLLs and plugins
# and the compiler's runtime in one folder). cpack in the build folder makes
# qel-vardek-gate-<version>-win64.exe and .zip.
set(CPACK_GENERATOR NSIS ZIP)
# The NSIS lines below hold quotes and backslashes: CPack writes them out as
# they are written here.
set(CPACK_VERBATIM_VARIABLES ON)
set(CPACK_PACKAGE_FILE_NAME ${CPACK_PACKAGE_NAME}-${PROJECT_VERSION}-win64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY ${QVG_TITLE})
set(CPACK_PACKAGE_INSTALL_REGISTRY_KEY ${QVG_TITLE})

# NSIS makes a 32-bit installer unless told otherwise, and in a 64-bit-only
# Windows (as a 64-bit Wine prefix is) that one installs nothing while
# reporting success. A 64-bit one also writes the 64-bit registry and takes
# the 64-bit Program Files.
#
# Then what the installer tells Explorer and the shell (windows/explorer.nsh):
# "Open with" for the extensions of media_types.txt, "Send to -> VARDEK",
# the Start-menu shortcut's AppUserModelID, the entry's size, and on request
# the program's folder on the user's PATH (the finish page's box, or /PATH).
set(QVG_EXTENSIONS_NSH ${CMAKE_CURRENT_BINARY_DIR}/generated/media_extensions.nsh)
set(extensions_text "; Made from media_types.txt.\n!macro QVG_EACH_MEDIA_EXTENSION MACRO\n")
foreach(extension IN LISTS QVG_MEDIA_EXTENSIONS)
  string(APPEND extensions_text "  !insertmacro \${MACRO} \"${extension}\"\n")
endforeach()
string(APPEND extensions_text "!macroend\n")
file(CONFIGURE OUTPUT ${QVG_EXTENSIONS_NSH} CONTENT "${extensions_text}" @ONLY)
set(CPACK_NSIS_DEFINES "  Target amd64-unicode
  !define QVG_TITLE \"${QVG_TITLE}\"
  !define QVG_PROGRAM \"qel_vardek_gate.exe\"
  !define QVG_PROGID \"QelVardekGate.MediaFile\"
  !define QVG_APP_ID \"${QVG_APP_ID}\"
  !define QVG_SEND_TO_NAME \"VARDEK\"
  !define QVG_VENDOR_KEY \"Software\\${QVG_VENDOR}\"
  !define QVG_OWN_KEY \"Software\\${QVG_VENDOR}\\${QVG_TITLE}\"
  !include \"${QVG_EXTENSIONS_NSH}\"
  !include \"${CMAKE_CURRENT_SOURCE_DIR}/windows/explorer.nsh\"
  !define MUI_FINISHPAGE_SHOWREADME \"\"
  !define MUI_FINISHPAGE_SHOWREADME_NOTCHECKED
  !define MUI_FINISHPAGE_SHOWREADME_TEXT \"Add the program's folder to my PATH\"
  !define MUI_FINISHPAGE_SHOWREADME_FUNCTION QvgFinishPagePath")
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME ${QVG_TITLE})
set(CPACK_NSIS_DISPLAY_NAME ${QVG_TITLE})
set(CPACK_NSIS_COMPRESSOR "/SOLID lzma")
set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
# The program carries no licence yet (the font's is installed beside it).
set(CPACK_NSIS_IGNORE_LICENSE_PAGE ON)
set(CPACK_NSIS_MUI_ICON ${PROJECT_SOURCE_DIR}/resources/qel-vardek-logo.ico)
set(CPACK_NSIS_MUI_UNIICON ${PROJECT_SOURCE_DIR}/resources/qel-vardek-logo.ico)
# Add/Remove Programs shows the program's own icon for it.
set(CPACK_NSIS_INSTALLED_ICON_NAME qel_vardek_gate.exe)
set(CPACK_NSIS_URL_INFO_ABOUT ${QVG_HOMEPAGE})
set(CPACK_NSIS_CONTACT ${QVG_PACKAGE_MAINTAINER})
# A second install first removes the first one's files.
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
# The Start-menu entry, with the program's icon. (CPACK_PACKAGE_EXECUTABLES
# would look for the program in a bin\ folder.)
set(CPACK_NSIS_CREATE_ICONS_EXTRA
  "  CreateShortCut \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${QVG_TITLE}.lnk\" \"$INSTDIR\\qel_vardek_gate.exe\" \"\" \"$INSTDIR\\qel_vardek_gate.exe\" 0
  !insertmacro QVG_SET_SHORTCUT_APP_ID \"$SMPROGRAMS\\$STARTMENU_FOLDER\\${QVG_TITLE}.lnk\"")
set(CPACK_NSIS_EXTRA_INSTALL_COMMANDS "  !insertmacro QVG_INSTALL_EXTRAS")
set(CPACK_NSIS_EXTRA_UNINSTALL_COMMANDS "  !insertmacro QVG_UNINSTALL_EXTRAS")
set(CPACK_NSIS_DELETE_ICONS_EXTRA
  "  Delete \"$SMPROGRAMS\\$MUI_TEMP\\${QVG_TITLE}.lnk\"")
