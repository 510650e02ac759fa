; The Windows installer, made by scripts/windows with Debian's makensis:
;   makensis -DVERSION=2.0 -DSOURCE=<laid-out folder> -DOUTFILE=<setup.exe> installer.nsi
; SOURCE holds the programs and what they need; files.nsh and unfiles.nsh beside this script
; list its files for the install and the uninstall, so that the uninstaller removes only ours.
; A 64-bit installer for 64-bit programs: it sees the 64-bit registry and Program Files.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma

!define NAME "Velmor SpreadSheet"
!define PROGRAM "velmor-spreadsheet.exe"
!define PROGID "VelmorSpreadSheet.csv"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmorSpreadSheet"

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${NAME}"
RequestExecutionLevel admin
Icon "${SOURCE}/velmor-spreadsheet.ico"
UninstallIcon "${SOURCE}/velmor-spreadsheet.ico"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Function .onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetRegView 64
    SetShellVarContext all
FunctionEnd

Section
    SetOutPath "$INSTDIR"
    !include "files.nsh"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\velmor-spreadsheet.ico" 0

    ; Offered under "Open with" for .csv files, never made their default: the program is only
    ; named in the list of the type's programs, and the type's own default stays untouched.
    WriteRegStr HKLM "Software\Classes\${PROGID}" "" "Comma delimited"
    WriteRegStr HKLM "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\velmor-spreadsheet.ico"
    WriteRegStr HKLM "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${PROGRAM}" "%1"'
    WriteRegStr HKLM "Software\Classes\.csv\OpenWithProgids" "${PROGID}" ""
    WriteRegStr HKLM "Software\Classes\Applications\${PROGRAM}" "FriendlyAppName" "${NAME}"
    WriteRegStr HKLM "Software\Classes\Applications\${PROGRAM}\SupportedTypes" ".csv" ""
    WriteRegStr HKLM "Software\Classes\Applications\${PROGRAM}\shell\open\command" "" '"$INSTDIR\${PROGRAM}" "%1"'

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "Velmor SpreadSheet developers"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmor-spreadsheet.ico"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${NAME}.lnk"
    DeleteRegValue HKLM "Software\Classes\.csv\OpenWithProgids" "${PROGID}"
    DeleteRegKey HKLM "Software\Classes\${PROGID}"
    DeleteRegKey HKLM "Software\Classes\Applications\${PROGRAM}"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
    !include "unfiles.nsh"
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: a folder the user chose may hold files of their own.
    RMDir "$INSTDIR"
SectionEnd
