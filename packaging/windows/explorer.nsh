; What the installer tells Windows of the program beyond its folder and the
; Start menu (packaging/windows.cmake includes this in the NSIS script):
;   - "Open with" for the audio and video types of packaging/media_types.txt:
;     an Applications\qel_vardek_gate.exe entry (its name, its open command,
;     SupportedTypes) and a ProgID of the program's own, listed under each
;     extension's OpenWithProgids. Which program a type opens with by
;     default stays as it was: no extension's default value is touched.
;   - "Send to -> VARDEK": a shortcut in the installing user's Send To folder.
;   - The Start-menu shortcut's AppUserModelID, the one the program sets for
;     itself, so that the taskbar groups its window with a pinned shortcut.
;   - The Add/Remove Programs entry's size.
;   - On request, the program's folder on the installing user's PATH: the
;     finish page's box, or /PATH on the command line (as with /S).
; The uninstaller takes away every key and value of these it finds written
; and nothing else: an extension key, or its OpenWithProgids, only when the
; install made it (the install notes which it made, under the program's own
; key), and the PATH entry only when the install added it.
;
; Defined before this file: QVG_TITLE, QVG_PROGRAM (the .exe's name),
; QVG_PROGID, QVG_APP_ID, QVG_SEND_TO_NAME, QVG_OWN_KEY (the program's key
; under Software, which CPack's script writes too), QVG_EACH_MEDIA_EXTENSION
; (a macro calling its argument with each extension, from the types table).

!include "FileFunc.nsh"
!include "LogicLib.nsh"
!include "WinMessages.nsh"

!define QVG_CLASSES "Software\Classes"
!define QVG_APPLICATION "${QVG_CLASSES}\Applications\${QVG_PROGRAM}"
!define QVG_UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${QVG_TITLE}"
; What the install made, for its uninstaller: a value per extension key
; (1: it made OpenWithProgids; 2: it made the extension's key too), and
; "PATH" (1: it added to the user's PATH; 2: it made the user's PATH value).
!define QVG_MADE_KEY "${QVG_OWN_KEY}\Made"
!define QVG_USER_ENVIRONMENT "Environment"

; --- Open with -----------------------------------------------------------

!macro QVG_REGISTER_EXTENSION EXT
  ; EnumRegKey fails only when the key can't be opened: it isn't there.
  ClearErrors
  EnumRegKey $R1 SHCTX "${QVG_CLASSES}\${EXT}" 0
  ${If} ${Errors}
    WriteRegDWORD SHCTX "${QVG_MADE_KEY}" "${EXT}" 2
  ${Else}
    ClearErrors
    EnumRegKey $R1 SHCTX "${QVG_CLASSES}\${EXT}\OpenWithProgids" 0
    ${If} ${Errors}
      WriteRegDWORD SHCTX "${QVG_MADE_KEY}" "${EXT}" 1
    ${EndIf}
  ${EndIf}
  WriteRegNone SHCTX "${QVG_CLASSES}\${EXT}\OpenWithProgids" "${QVG_PROGID}"
  WriteRegStr SHCTX "${QVG_APPLICATION}\SupportedTypes" "${EXT}" ""
!macroend

!macro QVG_UNREGISTER_EXTENSION EXT
  DeleteRegValue SHCTX "${QVG_CLASSES}\${EXT}\OpenWithProgids" "${QVG_PROGID}"
  ClearErrors
  ReadRegDWORD $R1 SHCTX "${QVG_MADE_KEY}" "${EXT}"
  ${IfNot} ${Errors}
    ; Only if nobody has written to them since.
    DeleteRegKey /ifempty /ifnovalues SHCTX "${QVG_CLASSES}\${EXT}\OpenWithProgids"
    ${If} $R1 = 2
      DeleteRegKey /ifempty /ifnovalues SHCTX "${QVG_CLASSES}\${EXT}"
    ${EndIf}
  ${EndIf}
!macroend

!macro QVG_REGISTER_OPEN_WITH
  WriteRegStr SHCTX "${QVG_APPLICATION}" "FriendlyAppName" "${QVG_TITLE}"
  WriteRegStr SHCTX "${QVG_APPLICATION}\DefaultIcon" "" "$INSTDIR\${QVG_PROGRAM},0"
  WriteRegStr SHCTX "${QVG_APPLICATION}\shell\open\command" "" '"$INSTDIR\${QVG_PROGRAM}" "%1"'
  WriteRegStr SHCTX "${QVG_CLASSES}\${QVG_PROGID}" "" "${QVG_TITLE} media file"
  WriteRegStr SHCTX "${QVG_CLASSES}\${QVG_PROGID}\DefaultIcon" "" "$INSTDIR\${QVG_PROGRAM},0"
  WriteRegStr SHCTX "${QVG_CLASSES}\${QVG_PROGID}\shell\open\command" "" '"$INSTDIR\${QVG_PROGRAM}" "%1"'
  !insertmacro QVG_EACH_MEDIA_EXTENSION QVG_REGISTER_EXTENSION
!macroend

!macro QVG_UNREGISTER_OPEN_WITH
  !insertmacro QVG_EACH_MEDIA_EXTENSION QVG_UNREGISTER_EXTENSION
  DeleteRegKey SHCTX "${QVG_CLASSES}\${QVG_PROGID}"
  DeleteRegKey SHCTX "${QVG_APPLICATION}"
!macroend

; --- Send to --------------------------------------------------------------

; Send To is the user's own folder: Windows has no common one. The shell
; context goes back to what it was (all users, for an administrator's
; install), which $SMPROGRAMS tells.
!macro QVG_IN_USER_CONTEXT COMMANDS
  StrCpy $R2 $SMPROGRAMS
  SetShellVarContext current
  ${COMMANDS}
  StrCmp $R2 $SMPROGRAMS +2
    SetShellVarContext all
!macroend

!macro QVG_CREATE_SEND_TO
  !insertmacro QVG_IN_USER_CONTEXT `CreateShortCut "$SENDTO\${QVG_SEND_TO_NAME}.lnk" "$INSTDIR\${QVG_PROGRAM}" "" "$INSTDIR\${QVG_PROGRAM}" 0`
!macroend

!macro QVG_DELETE_SEND_TO
  !insertmacro QVG_IN_USER_CONTEXT `Delete "$SENDTO\${QVG_SEND_TO_NAME}.lnk"`
!macroend

; --- The Start-menu shortcut's AppUserModelID -----------------------------

; Through the shell link's property store (COM, by the System plug-in's
; vtable calls: IUnknown 0 QueryInterface, 2 Release; IPersistFile 5 Load,
; 6 Save; IPropertyStore 6 SetValue, 7 Commit). A failure leaves the
; shortcut as CreateShortCut made it.
!macro QVG_SET_SHORTCUT_APP_ID LINK
  System::Call 'ole32::CoCreateInstance(g "{00021401-0000-0000-C000-000000000046}", p 0, i 1, g "{000214F9-0000-0000-C000-000000000046}", *p .R3) i .R1'
  ${If} $R1 = 0
    System::Call '$R3->0(g "{0000010b-0000-0000-C000-000000000046}", *p .R4) i .R1'
    ${If} $R1 = 0
      System::Call '$R4->5(w "${LINK}", i 2) i .R1'
      ${If} $R1 = 0
        System::Call '$R3->0(g "{886d8eeb-8cf2-4446-8d02-cdba1dbdcf99}", *p .R5) i .R1'
        ${If} $R1 = 0
          ; PKEY_AppUserModel_ID, and a PROPVARIANT of VT_LPWSTR (31) that
          ; points at the ID.
          System::Call '*(g "{9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}", i 5) p .R6'
          System::Call '*(&w64 "${QVG_APP_ID}") p .R7'
          System::Call '*(&i2 31, &i2 0, &i2 0, &i2 0, p R7, p 0) p .R8'
          System::Call '$R5->6(p R6, p R8) i .R1'
          ${If} $R1 = 0
            System::Call '$R5->7() i .R1'
            ${If} $R1 = 0
              System::Call '$R4->6(p 0, i 1) i .R1'
            ${EndIf}
          ${EndIf}
          System::Free $R8
          System::Free $R7
          System::Free $R6
          System::Call '$R5->2()'
        ${EndIf}
      ${EndIf}
      System::Call '$R4->2()'
    ${EndIf}
    System::Call '$R3->2()'
  ${EndIf}
  ${If} $R1 <> 0
    DetailPrint "The shortcut's AppUserModelID was not set ($R1)"
  ${EndIf}
!macroend

; --- The user's PATH ------------------------------------------------------

; $R1 a PATH, $R2 an entry -> $R3 the PATH without that entry (letter case
; aside), $R4 1 when it was there, else 0. The other entries stay as they
; were, empty ones too. Uses $R5-$R8.
!macro QVG_PATH_WITHOUT UN
Function ${UN}QvgPathWithout
  StrCpy $R3 ""
  StrCpy $R4 0
  StrCpy $R5 ""
  StrCpy $R6 0
  StrCpy $R8 0
  ${Do}
    StrCpy $R7 $R1 1 $R6
    ${If} $R7 == ";"
    ${OrIf} $R7 == ""
      ${If} $R5 == $R2
        StrCpy $R4 1
      ${ElseIf} $R8 > 0
        StrCpy $R3 "$R3;$R5"
      ${Else}
        StrCpy $R3 $R5
        StrCpy $R8 1
      ${EndIf}
      StrCpy $R5 ""
      ${If} $R7 == ""
        ${Break}
      ${EndIf}
    ${Else}
      StrCpy $R5 "$R5$R7"
    ${EndIf}
    IntOp $R6 $R6 + 1
  ${Loop}
FunctionEnd
!macroend
!insertmacro QVG_PATH_WITHOUT ""
!insertmacro QVG_PATH_WITHOUT "un."

; NSIS strings hold at most NSIS_MAX_STRLEN characters: a longer PATH would
; come back cut, and written back so it would lose entries. It is left alone.
Function QvgAddToPath
  ClearErrors
  ReadRegStr $R1 HKCU "${QVG_USER_ENVIRONMENT}" "Path"
  ${If} ${Errors}
    WriteRegExpandStr HKCU "${QVG_USER_ENVIRONMENT}" "Path" "$INSTDIR"
    WriteRegDWORD SHCTX "${QVG_MADE_KEY}" "PATH" 2
  ${Else}
    StrLen $R2 "$R1;$INSTDIR"
    ${If} $R2 >= ${NSIS_MAX_STRLEN}
      DetailPrint "The user's PATH is too long to be changed here; the folder is not added"
      Return
    ${EndIf}
    StrCpy $R2 "$INSTDIR"
    Call QvgPathWithout
    ${If} $R4 = 1
      Return
    ${EndIf}
    ${If} $R1 == ""
      WriteRegExpandStr HKCU "${QVG_USER_ENVIRONMENT}" "Path" "$INSTDIR"
    ${Else}
      WriteRegExpandStr HKCU "${QVG_USER_ENVIRONMENT}" "Path" "$R1;$INSTDIR"
    ${EndIf}
    WriteRegDWORD SHCTX "${QVG_MADE_KEY}" "PATH" 1
  ${EndIf}
  SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd

!macro QVG_REMOVE_FROM_PATH
  ClearErrors
  ReadRegDWORD $R9 SHCTX "${QVG_MADE_KEY}" "PATH"
  ${IfNot} ${Errors}
    ClearErrors
    ReadRegStr $R1 HKCU "${QVG_USER_ENVIRONMENT}" "Path"
    ${IfNot} ${Errors}
      StrLen $R2 $R1
      ${If} $R2 < ${NSIS_MAX_STRLEN}
        StrCpy $R2 "$INSTDIR"
        Call un.QvgPathWithout
        ${If} $R4 = 1
          ${If} $R3 == ""
          ${AndIf} $R9 = 2
            DeleteRegValue HKCU "${QVG_USER_ENVIRONMENT}" "Path"
          ${Else}
            WriteRegExpandStr HKCU "${QVG_USER_ENVIRONMENT}" "Path" $R3
          ${EndIf}
          SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
        ${EndIf}
      ${EndIf}
    ${EndIf}
  ${EndIf}
!macroend

; --- The whole of it --------------------------------------------------------

; At the end of the install, after CPack's own entries.
!macro QVG_INSTALL_EXTRAS
  !insertmacro QVG_REGISTER_OPEN_WITH
  !insertmacro QVG_CREATE_SEND_TO
  ${GetParameters} $R1
  ClearErrors
  ${GetOptions} $R1 "/PATH" $R2
  ${IfNot} ${Errors}
    Call QvgAddToPath
  ${EndIf}
  ; In KiB, as Add/Remove Programs reads it.
  ${GetSize} "$INSTDIR" "/S=0K" $R1 $R2 $R3
  IntFmt $R1 "0x%08X" $R1
  WriteRegDWORD SHCTX "${QVG_UNINSTALL_KEY}" "EstimatedSize" $R1
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
!macroend

; First in the uninstall, before CPack's own: the program's own key, which
; notes what the install made, goes last.
!macro QVG_UNINSTALL_EXTRAS
  !insertmacro QVG_UNREGISTER_OPEN_WITH
  !insertmacro QVG_DELETE_SEND_TO
  !insertmacro QVG_REMOVE_FROM_PATH
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'
  DeleteRegKey SHCTX "${QVG_OWN_KEY}"
  ; CPack's script writes its key under the vendor's, and takes away only
  ; its own.
  DeleteRegKey /ifempty /ifnovalues SHCTX "${QVG_VENDOR_KEY}"
!macroend

; The finish page's box; unticked unless asked for.
Function QvgFinishPagePath
  Call QvgAddToPath
FunctionEnd
