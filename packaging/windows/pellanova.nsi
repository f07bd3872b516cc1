; The Windows installer: pellanova.exe and WebView2Loader.dll, for the current user (default, no
; administrator rights) or for every user of the machine, a Start menu shortcut, an uninstaller and its
; entry in the installed programs. Silent with /S; /CurrentUser or /AllUsers choose the mode on the
; command line (the uninstaller's entry passes the mode it was installed with).
;
; Installing over an installed version replaces the program's files, the shortcut and the uninstall
; entry, and leaves the user's data folder (LocalAppData\com.dovask.pellanova) alone. An older version
; does not install over a newer one unless /AllowDowngrade is given. While the installed program runs,
; the installer asks for it to be closed before it changes anything (silently it ends with exit code 2
; and changes nothing).
;
; makensis -DVERSION=0.1.0 -DSTAGE=<folder with the marked pellanova.exe and WebView2Loader.dll>
;          -DICON=<pellanova.ico> -DOUTFILE=<pellanova-0.1.0-setup.exe> [-DSIGN=<command>] pellanova.nsi
; With SIGN, the command signs the uninstaller before it is packed and the installer once it is written
; (it gets the file's path).
; A 64-bit installer for a 64-bit program (it also runs where only 64-bit Wine is present).
Target amd64-unicode
SetCompressor /SOLID lzma
; The files keep no time stamps of the build, so one commit always gives the same installer.
SetDateSave off

!ifdef SIGN
  !uninstfinalize '"${SIGN}" "%1"' = 0
  !finalize '"${SIGN}" "%1"' = 0
!endif

!define PRODUCT "Pellanova"
!define PUBLISHER "dovask"
!define APP_ID "com.dovask.pellanova"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\${APP_ID}"
; The WebView2 runtime's client id, under which its installers register the installed version (pv).
!define WEBVIEW2_CLIENT "Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/microsoft-edge/webview2/"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
BrandingText "${PRODUCT} ${VERSION}"
ManifestDPIAware true

!define MULTIUSER_EXECUTIONLEVEL Highest
!define MULTIUSER_MUI
!define MULTIUSER_INSTALLMODE_COMMANDLINE
!define MULTIUSER_INSTALLMODE_DEFAULT_CURRENTUSER
!define MULTIUSER_INSTALLMODE_INSTDIR "${PRODUCT}"
!define MULTIUSER_USE_PROGRAMFILES64
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_DEFAULT_REGISTRY_VALUENAME "InstallLocation"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_KEY "${UNINSTALL_KEY}"
!define MULTIUSER_INSTALLMODE_INSTDIR_REGISTRY_VALUENAME "InstallLocation"
!include MultiUser.nsh
!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh
!include WordFunc.nsh

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_FINISHPAGE_RUN "$INSTDIR\pellanova.exe"
!insertmacro MULTIUSER_PAGE_INSTALLMODE
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "English"

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "${PRODUCT} Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "${PUBLISHER}"

Function .onInit
  SetRegView 64
  !insertmacro MULTIUSER_INIT
  Call RefuseDowngrade
FunctionEnd

; An installed version newer than this one (for this user or for the machine) stops the installer,
; unless /AllowDowngrade is on the command line.
Function RefuseDowngrade
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/AllowDowngrade" $R1
  ${IfNot} ${Errors}
    Return
  ${EndIf}
  ReadRegStr $R1 HKCU "${UNINSTALL_KEY}" "DisplayVersion"
  ReadRegStr $R2 HKLM "${UNINSTALL_KEY}" "DisplayVersion"
  ${VersionCompare} "$R1" "$R2" $R3
  ${If} $R3 == 2
    StrCpy $R1 $R2
  ${EndIf}
  ${If} $R1 == ""
    Return
  ${EndIf}
  ${VersionCompare} "${VERSION}" "$R1" $R3
  ${If} $R3 == 2
    MessageBox MB_OK|MB_ICONSTOP "${PRODUCT} $R1 is installed, which is newer than this installer's version \
      ${VERSION}. Nothing was changed.$\n$\nTo install ${VERSION} anyway, uninstall ${PRODUCT} $R1 first, or \
      start this installer with /AllowDowngrade." /SD IDOK
    SetErrorLevel 3
    Quit
  ${EndIf}
FunctionEnd

; A running pellanova.exe cannot be replaced (Windows keeps the image of a running program open against
; writing): ask for it to be closed before anything is changed, and stop without changes otherwise.
Function WaitForProgramClosed
  ${DoWhile} ${FileExists} "$INSTDIR\pellanova.exe"
    ClearErrors
    FileOpen $0 "$INSTDIR\pellanova.exe" a
    ${IfNot} ${Errors}
      FileClose $0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "${PRODUCT} is running. Close it, then choose Retry.$\n$\n\
      Cancel ends the installation without changing anything." /SD IDCANCEL IDRETRY retry
    DetailPrint "${PRODUCT} is running: nothing was changed."
    SetErrorLevel 2
    Quit
    retry:
  ${Loop}
FunctionEnd

Function un.onInit
  SetRegView 64
  !insertmacro MULTIUSER_UNINIT
FunctionEnd

; Whether a WebView2 runtime is registered for the machine or for this user (a version other than
; empty or 0.0.0.0).
Function WebView2Present
  ReadRegStr $0 HKLM "SOFTWARE\WOW6432Node\${WEBVIEW2_CLIENT}" "pv"
  ${If} $0 == ""
  ${OrIf} $0 == "0.0.0.0"
    ReadRegStr $0 HKCU "Software\${WEBVIEW2_CLIENT}" "pv"
  ${EndIf}
  ${If} $0 == "0.0.0.0"
    StrCpy $0 ""
  ${EndIf}
  Push $0
FunctionEnd

Section "Pellanova" SectionMain
  SectionIn RO
  Call WaitForProgramClosed
  SetOutPath "$INSTDIR"
  File "${STAGE}\pellanova.exe"
  File "${STAGE}\WebView2Loader.dll"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortcut "$SMPROGRAMS\${PRODUCT}.lnk" "$INSTDIR\pellanova.exe" "" "$INSTDIR\pellanova.exe" 0

  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$\"$INSTDIR\pellanova.exe$\",0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" "$\"$INSTDIR\uninstall.exe$\" /$MultiUser.InstallMode"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" "$\"$INSTDIR\uninstall.exe$\" /$MultiUser.InstallMode /S"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" "$0"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1

  ; Microsoft's runtime installer cannot travel with this one: say where to get it, and install anyway.
  Call WebView2Present
  Pop $0
  ${If} $0 == ""
    DetailPrint "The Microsoft Edge WebView2 Runtime is not installed: ${WEBVIEW2_DOWNLOAD}"
    MessageBox MB_YESNO|MB_ICONINFORMATION "${PRODUCT} needs the Microsoft Edge WebView2 Runtime, which is not \
      installed on this computer. ${PRODUCT} is installed and will start once the runtime is there.$\n$\n\
      Download the runtime from Microsoft's page:$\n${WEBVIEW2_DOWNLOAD}$\n$\nOpen that page now?" \
      /SD IDNO IDNO no_page
    ExecShell "open" "${WEBVIEW2_DOWNLOAD}"
    no_page:
  ${EndIf}
SectionEnd

Section "Uninstall"
  Delete "$SMPROGRAMS\${PRODUCT}.lnk"
  Delete "$INSTDIR\pellanova.exe"
  Delete "$INSTDIR\WebView2Loader.dll"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
SectionEnd
