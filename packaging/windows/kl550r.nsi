; The Windows installer of kl550r: the programs into Program Files for all users, a Start-menu
; entry for the tool, an uninstaller listed in Apps & features. scripts/package --windows runs
; makensis on this with the staged build:
;   makensis -DVERSION=X.Y.Z -DFILES=FILES.nsh -DOUTFILE=SETUP.exe
;            [-DICON=kl550r.ico] kl550r.nsi
; FILES.nsh (written by scripts/package) defines the macros kl550rInstallFiles and
; kl550rRemoveFiles, one File and one Delete line for each file of the staged bin/, so the uninstaller
; removes exactly what was installed and nothing else a user put into the folder.
; /S installs or uninstalls silently; /D=DIR (last on the command line) sets the folder.

!macro kl550rRequire NAME
    !ifndef ${NAME}
        !error "${NAME} must be defined (-D${NAME}=...); see the head of this file"
    !endif
!macroend
!insertmacro kl550rRequire VERSION
!insertmacro kl550rRequire FILES
!insertmacro kl550rRequire OUTFILE

Unicode true
; The programs are 64-bit only, and so is the installer: it runs where they run, and Program
; Files and the registry are the 64-bit ones without redirection.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin

!define PRODUCT kl550r
!define PUBLISHER "kl550r developers"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${PRODUCT}"
!define UNINSTALLER "uninstall.exe"
!define TOOL "kl550r.exe"

Name "${PRODUCT} ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${PRODUCT}"
; A folder chosen at an earlier install is offered again.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" InstallLocation
ShowInstDetails show
ShowUninstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=0 ProductName "${PRODUCT}"
VIAddVersionKey /LANG=0 ProductVersion "${VERSION}"
VIAddVersionKey /LANG=0 FileVersion "${VERSION}"
VIAddVersionKey /LANG=0 CompanyName "${PUBLISHER}"
VIAddVersionKey /LANG=0 LegalCopyright "2026 ${PUBLISHER}"
VIAddVersionKey /LANG=0 FileDescription "${PRODUCT} setup"

!include MUI2.nsh
!include FileFunc.nsh
!include "${FILES}"

!ifdef ICON
    !define MUI_ICON "${ICON}"
    !define MUI_UNICON "${ICON}"
!endif
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The tool speaks German. The installer speaks the language of Windows when it is one of
; these, else the first: German.
!insertmacro MUI_LANGUAGE German
!insertmacro MUI_LANGUAGE English

LangString StartMenuComment ${LANG_GERMAN} "Auswertetool für das Funkmodem KL-550-R"
LangString StartMenuComment ${LANG_ENGLISH} "Evaluation tool for the KL-550-R radio modem"

Function .onInit
    ; The Start-menu entry and the uninstaller's entry are for all users.
    SetShellVarContext all
FunctionEnd

Function un.onInit
    SetShellVarContext all
FunctionEnd

Section "-${PRODUCT}"
    SetOutPath "$INSTDIR"
    !insertmacro kl550rInstallFiles
    ; The programs carry no icon of their own: the Start-menu entry and Apps & features show
    ; this one.
!ifdef ICON
    File "/oname=${PRODUCT}.ico" "${ICON}"
    !define DISPLAY_ICON "$INSTDIR\${PRODUCT}.ico"
!else
    !define DISPLAY_ICON "$INSTDIR\${UNINSTALLER}"
!endif
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    ; The tool, when this build has it (the link test alone is a console program).
    IfFileExists "$INSTDIR\${TOOL}" 0 +2
        CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\${TOOL}" "" "${DISPLAY_ICON}" 0 \
            SW_SHOWNORMAL "" "$(StartMenuComment)"

    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayName "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" Publisher "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" DisplayIcon "${DISPLAY_ICON}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" NoRepair 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" EstimatedSize "$0"
SectionEnd

Section "Uninstall"
    Delete "$SMPROGRAMS\${PRODUCT}.lnk"
    !insertmacro kl550rRemoveFiles
    Delete "$INSTDIR\${PRODUCT}.ico"
    Delete "$INSTDIR\${UNINSTALLER}"
    ; Only when empty: what a user put there stays.
    RMDir "$INSTDIR"
    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
