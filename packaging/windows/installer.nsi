; The Windows installer, made by make-installer beside this script with Debian's makensis:
;   makensis -DVERSION=2.0 -DSOURCE=<laid-out folder> -DOUTFILE=<setup.exe> [-DSIGN=<command>] installer.nsi
; files.nsh beside it puts the folder's files in place, and installed-files.txt lists them; the list
; stays in the install folder, so that an upgrade and the uninstaller remove exactly what was put.
;
; For one user without administrator rights (the default for a standard user), or for all users
; when an administrator runs it (the default then; either may be chosen on the first page, or
; with /CurrentUser or /AllUsers). /AddToPath puts velmor.exe on the PATH, as the second page
; offers. /S installs silently; /D=folder sets the folder. Exit status 2: the programs of that
; folder were running, or an administrator is needed.
; A 64-bit installer for 64-bit programs: it sees the 64-bit registry and Program Files.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
; An administrator's account is asked to raise the installer, which then installs for everybody
; unless told otherwise; a standard user's installs for that user, unasked.
RequestExecutionLevel highest

!include FileFunc.nsh
!include LogicLib.nsh
!include nsDialogs.nsh
!include Sections.nsh
!include TextFunc.nsh
!include WinCore.nsh
!include WinMessages.nsh
!include WordFunc.nsh

!define NAME "Velmor SpreadSheet"
!define PROGRAM "velmor-spreadsheet.exe"
!define COMMAND "velmor.exe"
!define PROGID "VelmorSpreadSheet.csv"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\VelmorSpreadSheet"
; The folder of the last install, per user or for all, so that an upgrade lands on it.
!define SETTINGS_KEY "Software\Velmor SpreadSheet"
!define FILE_LIST "installed-files.txt"
!define SYSTEM_ENVIRONMENT "SYSTEM\CurrentControlSet\Control\Session Manager\Environment"
!define USER_ENVIRONMENT "Environment"

!ifdef SIGN
!finalize '${SIGN} "%1"'
!uninstfinalize '${SIGN} "%1"'
!endif

Name "${NAME} ${VERSION}"
OutFile "${OUTFILE}"
Icon "${SOURCE}/velmor-spreadsheet.ico"
UninstallIcon "${SOURCE}/velmor-spreadsheet.ico"

Var Admin      ; 1 when the process may write for all users
Var AllUsers   ; 1 for an install for all users
Var GivenDir   ; the folder given by /D=
Var AllButton
Var OneButton

Page custom ModePage ModePageLeave
Page components
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

!include "functions.nsh"

Section "${NAME}" Programs
    SectionIn RO
    Call RefuseWhileRunning
    Call RemoveListed
    SetOutPath "$INSTDIR"
    !include "files.nsh"
    File "/oname=$INSTDIR\${FILE_LIST}" "${FILE_LIST}"
    WriteUninstaller "$INSTDIR\uninstall.exe"
    CreateShortcut "$SMPROGRAMS\${NAME}.lnk" "$INSTDIR\${PROGRAM}" "" "$INSTDIR\velmor-spreadsheet.ico" 0

    ; Offered under "Open with" for .csv files, never made their default: the program is only
    ; named in the list of the type's programs, and the type's own default stays untouched.
    WriteRegStr SHCTX "Software\Classes\${PROGID}" "" "Comma delimited"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\DefaultIcon" "" "$INSTDIR\velmor-spreadsheet.ico"
    WriteRegStr SHCTX "Software\Classes\${PROGID}\shell\open\command" "" '"$INSTDIR\${PROGRAM}" "%1"'
    WriteRegStr SHCTX "Software\Classes\.csv\OpenWithProgids" "${PROGID}" ""
    WriteRegStr SHCTX "Software\Classes\Applications\${PROGRAM}" "FriendlyAppName" "${NAME}"
    WriteRegStr SHCTX "Software\Classes\Applications\${PROGRAM}\SupportedTypes" ".csv" ""
    WriteRegStr SHCTX "Software\Classes\Applications\${PROGRAM}\shell\open\command" "" '"$INSTDIR\${PROGRAM}" "%1"'

    WriteRegStr SHCTX "${SETTINGS_KEY}" "InstallDir" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${NAME}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "Velmor SpreadSheet developers"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\velmor-spreadsheet.ico"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
SectionEnd

Section /o "velmor.exe on the PATH" OnPath
    Call AddToPath
SectionEnd

; Sets $AllUsers' shell folders and registry root (SHCTX), and the folder: the one the last
; install of that kind used, else the usual one.
Function UseMode
    ${If} $AllUsers == 1
        SetShellVarContext all
        StrCpy $INSTDIR "$PROGRAMFILES64\${NAME}"
    ${Else}
        SetShellVarContext current
        GetKnownFolderPath $INSTDIR ${FOLDERID_UserProgramFiles}
        ${If} $INSTDIR == ""
            StrCpy $INSTDIR "$LOCALAPPDATA\Programs"
        ${EndIf}
        StrCpy $INSTDIR "$INSTDIR\${NAME}"
    ${EndIf}
    ReadRegStr $0 SHCTX "${SETTINGS_KEY}" "InstallDir"
    ${If} $0 != ""
        StrCpy $INSTDIR $0
    ${EndIf}
    ${If} $GivenDir != ""
        StrCpy $INSTDIR $GivenDir
    ${EndIf}
FunctionEnd

Function .onInit
    SetRegView 64
    StrCpy $GivenDir $INSTDIR
    UserInfo::GetAccountType
    Pop $0
    StrCpy $Admin 0
    ${If} $0 == "Admin"
        StrCpy $Admin 1
    ${EndIf}
    StrCpy $AllUsers $Admin
    ${GetParameters} $1
    ClearErrors
    ${GetOptions} $1 "/CurrentUser" $2
    ${IfNot} ${Errors}
        StrCpy $AllUsers 0
    ${EndIf}
    ClearErrors
    ${GetOptions} $1 "/AllUsers" $2
    ${IfNot} ${Errors}
        ${If} $Admin != 1
            MessageBox MB_OK|MB_ICONSTOP "Installing ${NAME} for all users needs an administrator: \
                run the setup as administrator, or install it for yourself." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        StrCpy $AllUsers 1
    ${EndIf}
    ClearErrors
    ${GetOptions} $1 "/AddToPath" $2
    ${IfNot} ${Errors}
        !insertmacro SelectSection ${OnPath}
    ${EndIf}
    Call UseMode
FunctionEnd

; Only an administrator has the choice.
Function ModePage
    ${If} $Admin != 1
        Abort
    ${EndIf}
    nsDialogs::Create 1018
    Pop $0
    ${NSD_CreateLabel} 0 0 100% 24u "Install ${NAME} for:"
    Pop $0
    ${NSD_CreateRadioButton} 10u 30u -10u 12u "All users of this computer"
    Pop $AllButton
    ${NSD_CreateRadioButton} 10u 46u -10u 12u "Only me"
    Pop $OneButton
    ${If} $AllUsers == 1
        ${NSD_Check} $AllButton
    ${Else}
        ${NSD_Check} $OneButton
    ${EndIf}
    nsDialogs::Show
FunctionEnd

Function ModePageLeave
    ${NSD_GetState} $AllButton $0
    ${If} $0 == ${BST_CHECKED}
        StrCpy $AllUsers 1
    ${Else}
        StrCpy $AllUsers 0
    ${EndIf}
    Call UseMode
FunctionEnd

; The uninstaller works on the install it sits in: for all users when the machine's entry
; names its folder.
Function un.onInit
    SetRegView 64
    StrCpy $AllUsers 0
    ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
    ${If} $0 == $INSTDIR
        StrCpy $AllUsers 1
    ${EndIf}
    ${If} $AllUsers == 1
        UserInfo::GetAccountType
        Pop $0
        ${If} $0 != "Admin"
            MessageBox MB_OK|MB_ICONSTOP "${NAME} was installed for all users: only an administrator \
                can remove it." /SD IDOK
            SetErrorLevel 2
            Quit
        ${EndIf}
        SetShellVarContext all
    ${Else}
        SetShellVarContext current
    ${EndIf}
FunctionEnd

Section "Uninstall"
    Call un.RefuseWhileRunning
    Call un.RemoveFromPath
    Delete "$SMPROGRAMS\${NAME}.lnk"
    DeleteRegValue SHCTX "Software\Classes\.csv\OpenWithProgids" "${PROGID}"
    DeleteRegKey /ifempty SHCTX "Software\Classes\.csv\OpenWithProgids"
    DeleteRegKey /ifempty SHCTX "Software\Classes\.csv"
    DeleteRegKey SHCTX "Software\Classes\${PROGID}"
    DeleteRegKey SHCTX "Software\Classes\Applications\${PROGRAM}"
    DeleteRegKey SHCTX "${UNINSTALL_KEY}"
    DeleteRegKey SHCTX "${SETTINGS_KEY}"
    Call un.RemoveListed
    Delete "$INSTDIR\uninstall.exe"
    ; Only when empty: a folder the user chose may hold files of their own.
    RMDir "$INSTDIR"
SectionEnd
