; The installer's and the uninstaller's own functions: the programs running from the folder,
; the file list, and the PATH.

; $R0: the file name of a program of ours that runs from $INSTDIR, or "" when none does. Only a
; copy in this folder counts: one installed elsewhere is another install.
!macro FIND_RUNNING UN
Function ${UN}FindRunning
    StrCpy $R0 ""
    System::Call 'kernel32::CreateToolhelp32Snapshot(i 2, i 0) p .r1'
    ${If} $1 P= -1
        Return
    ${EndIf}
    ; PROCESSENTRY32W as 64-bit Windows lays it out: 568 bytes, the name at 44.
    System::Call '*(i 568, i, i, i, p, i, i, i, i, i, &w260, i) p .r2'
    System::Call 'kernel32::Process32FirstW(p r1, p r2) i .r3'
    ${DoWhile} $3 <> 0
        System::Call '*$2(i, i, i .r4, i, p, i, i, i, i, i, &w260 .r5)'
        ${If} $5 == "${PROGRAM}"
        ${OrIf} $5 == "${COMMAND}"
            ; PROCESS_QUERY_LIMITED_INFORMATION
            System::Call 'kernel32::OpenProcess(i 0x1000, i 0, i r4) p .r6'
            ${If} $6 P<> 0
                System::Call 'kernel32::QueryFullProcessImageNameW(p r6, i 0, w .r7, *i ${NSIS_MAX_STRLEN}) i .r8'
                System::Call 'kernel32::CloseHandle(p r6)'
                ${If} $8 <> 0
                ${AndIf} $7 == "$INSTDIR\$5"
                    StrCpy $R0 $5
                    ${Break}
                ${EndIf}
            ${EndIf}
        ${EndIf}
        System::Call 'kernel32::Process32NextW(p r1, p r2) i .r3'
    ${Loop}
    System::Free $2
    System::Call 'kernel32::CloseHandle(p r1)'
FunctionEnd

; Files in use cannot be replaced or removed, and a half-replaced install would not start: the
; person closes the program first.
Function ${UN}RefuseWhileRunning
    Call ${UN}FindRunning
    ${If} $R0 != ""
        ${If} $R0 == "${PROGRAM}"
            StrCpy $R1 "${NAME} ($R0)"
        ${Else}
            StrCpy $R1 "The command line of ${NAME} ($R0)"
        ${EndIf}
        MessageBox MB_OK|MB_ICONSTOP "$R1 is running from $INSTDIR. Close it, then run this again." /SD IDOK
        SetErrorLevel 2
        Quit
    ${EndIf}
FunctionEnd

; Removes what the list in $INSTDIR names: files, then folders when empty. A line that could
; reach outside the folder is passed over.
Function ${UN}RemoveListed
    ClearErrors
    FileOpen $0 "$INSTDIR\${FILE_LIST}" r
    ${If} ${Errors}
        Return
    ${EndIf}
    ${Do}
        ClearErrors
        FileRead $0 $1
        ${If} ${Errors}
            ${Break}
        ${EndIf}
        ${${UN}TrimNewLines} $1 $1
        StrCpy $2 $1 1
        ${If} $1 == ""
        ${OrIf} $2 == "\"
        ${OrIf} $1 S== ".."
            ${Continue}
        ${EndIf}
        ${${UN}WordFind} $1 ":" "E#" $2
        ${IfNot} ${Errors}
            ${Continue}
        ${EndIf}
        ${${UN}WordFind} $1 ".." "E#" $2
        ${IfNot} ${Errors}
            ${Continue}
        ${EndIf}
        StrCpy $2 $1 "" -1
        ${If} $2 == "\"
            RMDir "$INSTDIR\$1"
        ${Else}
            Delete "$INSTDIR\$1"
        ${EndIf}
    ${Loop}
    FileClose $0
    Delete "$INSTDIR\${FILE_LIST}"
FunctionEnd

; $R0 in, $R1 out: a PATH value without the entries that name $INSTDIR (with or without a
; final \); the other entries stay as they were, empty ones too.
Function ${UN}PathWithout
    StrCpy $R1 ""
    StrCpy $R2 $R0
    StrCpy $R5 0 ; entries kept
    ${Do}
        ; The next entry: up to the next ; or the end.
        StrCpy $R3 0
        ${Do}
            StrCpy $R4 $R2 1 $R3
            ${If} $R4 == ";"
            ${OrIf} $R4 == ""
                ${Break}
            ${EndIf}
            IntOp $R3 $R3 + 1
        ${Loop}
        StrCpy $R6 $R2 $R3
        ${If} $R6 != $INSTDIR
        ${AndIf} $R6 != "$INSTDIR\"
            ${If} $R5 > 0
                StrCpy $R1 "$R1;"
            ${EndIf}
            StrCpy $R1 "$R1$R6"
            IntOp $R5 $R5 + 1
        ${EndIf}
        ${If} $R4 == ""
            ${Break}
        ${EndIf}
        IntOp $R3 $R3 + 1
        StrCpy $R2 $R2 "" $R3
    ${Loop}
FunctionEnd

; $R0: the PATH of this install's kind, as stored (unexpanded); $R7: 1 when it fits the installer's
; strings whole, 0 when it may have been cut, and must not be written back.
Function ${UN}ReadPath
    ${If} $AllUsers == 1
        ReadRegStr $R0 HKLM "${SYSTEM_ENVIRONMENT}" "Path"
    ${Else}
        ReadRegStr $R0 HKCU "${USER_ENVIRONMENT}" "Path"
    ${EndIf}
    StrLen $R7 "$R0;$INSTDIR"
    ${If} $R7 < ${NSIS_MAX_STRLEN}
        StrCpy $R7 1
    ${Else}
        StrCpy $R7 0
    ${EndIf}
FunctionEnd

Function ${UN}WritePath
    ${If} $AllUsers == 1
        WriteRegExpandStr HKLM "${SYSTEM_ENVIRONMENT}" "Path" $R1
    ${ElseIf} $R1 == ""
        DeleteRegValue HKCU "${USER_ENVIRONMENT}" "Path"
    ${Else}
        WriteRegExpandStr HKCU "${USER_ENVIRONMENT}" "Path" $R1
    ${EndIf}
    ; Programs started from now on (a new Command Prompt) see it.
    SendMessage ${HWND_BROADCAST} ${WM_SETTINGCHANGE} 0 "STR:Environment" /TIMEOUT=5000
FunctionEnd
!macroend

!insertmacro FIND_RUNNING ""
!insertmacro FIND_RUNNING "un."

; The user's PATH for an install for one user, the system's for all users; once.
Function AddToPath
    Call ReadPath
    ${If} $R7 != 1
        MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH is too long for this setup to change safely. \
            Add $INSTDIR to it yourself." /SD IDOK
        Return
    ${EndIf}
    Call PathWithout
    ${If} $R1 != $R0
        Return
    ${EndIf}
    ${If} $R0 == ""
        StrCpy $R1 $INSTDIR
    ${Else}
        StrCpy $R1 "$R0;$INSTDIR"
    ${EndIf}
    Call WritePath
FunctionEnd

Function un.RemoveFromPath
    Call un.ReadPath
    Call un.PathWithout
    ${If} $R1 == $R0
        Return
    ${EndIf}
    ${If} $R7 != 1
        MessageBox MB_OK|MB_ICONEXCLAMATION "The PATH is too long for this uninstaller to change safely. \
            Take $INSTDIR out of it yourself." /SD IDOK
        Return
    ${EndIf}
    Call un.WritePath
FunctionEnd
