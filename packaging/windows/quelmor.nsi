; Per-user installer for Quelmor. The settings file lives beside the program and the program
; writes it whenever a setting changes, so the program goes where the user may write (the
; user's local application data) and the Start-menu shortcut starts it in that folder.
; Built by scripts/package-windows.sh, once per build:
;   makensis -DVERSION=... -DARCH=x64|x86 -DBUILD_DIR=... -DOUT_FILE=...

!if "${ARCH}" == "x64"
; A 64-bit installer for the 64-bit programs (it also runs where there is no 32-bit layer,
; as in a 64-bit-only wine).
Target amd64-unicode
!define DISPLAY_NAME "Quelmor"
!else if "${ARCH}" == "x86"
; A 32-bit installer for the 32-bit programs (Windows XP SP3 and later; 64-bit Windows runs
; them too).
Target x86-unicode
!define DISPLAY_NAME "Quelmor (32-bit)"
!else
!error "ARCH must be x64 or x86"
!endif
Name "${DISPLAY_NAME}"
OutFile "${OUT_FILE}"
RequestExecutionLevel user
InstallDir "$LOCALAPPDATA\Programs\Quelmor"
SetCompressor /SOLID lzma

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Quelmor"
VIAddVersionKey "FileDescription" "Quelmor installer"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "LegalCopyright" "GPL-3.0-or-later"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Quelmor"

Section "Quelmor"
    SetShellVarContext current
    SetOutPath "$INSTDIR"
    File "${BUILD_DIR}\quelmor.exe"
    File "${BUILD_DIR}\quelmor-demo.exe"
    File "${BUILD_DIR}\quelmor-peer-reader.exe"
    ; The manual, which "Website" opens from beside the program.
    File "${BUILD_DIR}\README.html"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    ; The shortcut's working folder is the current output folder: the program's own.
    CreateShortcut "$SMPROGRAMS\Quelmor.lnk" "$INSTDIR\quelmor.exe" "" "$INSTDIR\quelmor.exe" 0
    ; The demo keeps its settings in a temporary folder of its own, wherever it starts.
    CreateShortcut "$SMPROGRAMS\Quelmor demo.lnk" "$INSTDIR\quelmor-demo.exe" "" \
        "$INSTDIR\quelmor-demo.exe" 0
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "${DISPLAY_NAME}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\quelmor.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    SetShellVarContext current
    Delete "$SMPROGRAMS\Quelmor.lnk"
    Delete "$SMPROGRAMS\Quelmor demo.lnk"
    Delete "$INSTDIR\quelmor.exe"
    Delete "$INSTDIR\quelmor-demo.exe"
    Delete "$INSTDIR\quelmor-peer-reader.exe"
    Delete "$INSTDIR\README.html"
    Delete "$INSTDIR\uninstall.exe"
    ; Quelmor.ini holds the user's calibration: it stays, and so does the folder with it.
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
