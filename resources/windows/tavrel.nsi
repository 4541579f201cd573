; The per-user installer: no administrator rights, everything under the user's own folders and
; HKEY_CURRENT_USER. It adds Tavrel to the "Open with" list and to Default Apps for every listed
; extension, but never changes which program an extension opens with by default, and adds no
; Start-menu entry.
; Built by cmake/windows.cmake, which defines VERSION, EXE, ICON, EXTENSIONS (the generated
; extension list) and OUTFILE.

; A 64-bit installer: the 64-bit-only Wine of the tests cannot run a 32-bit one.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include FileFunc.nsh
!include "${EXTENSIONS}"

!define PROG_ID "Tavrel.Image"
!define CLASSES "Software\Classes"
!define APPLICATION_KEY "${CLASSES}\Applications\tavrel.exe"
!define SETTINGS_KEY "Software\Tavrel"
!define CAPABILITIES_KEY "${SETTINGS_KEY}\Capabilities"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tavrel"
!define SHCNE_ASSOCCHANGED 0x08000000

Name "Tavrel"
OutFile "${OUTFILE}"
Icon "${ICON}"
UninstallIcon "${ICON}"
InstallDir "$LOCALAPPDATA\Programs\Tavrel"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"

VIProductVersion "${VERSION}.0"
VIAddVersionKey "ProductName" "Tavrel"
VIAddVersionKey "ProductVersion" "${VERSION}"
VIAddVersionKey "FileVersion" "${VERSION}"
VIAddVersionKey "FileDescription" "Tavrel ${VERSION} setup"
VIAddVersionKey "LegalCopyright" "Copyright (c) 2026 The Tavrel developers"

Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

; An extension lists Tavrel among its programs; its default value, the program it opens with,
; is left as it is.
!macro RegisterExtension extension
  WriteRegStr HKCU "${CLASSES}\${extension}\OpenWithProgids" "${PROG_ID}" ""
  WriteRegStr HKCU "${APPLICATION_KEY}\SupportedTypes" "${extension}" ""
  WriteRegStr HKCU "${CAPABILITIES_KEY}\FileAssociations" "${extension}" "${PROG_ID}"
!macroend

; The extension's key goes only when nothing else is left in it (another program's entry or a
; default set before Tavrel came stays).
!macro UnregisterExtension extension
  DeleteRegValue HKCU "${CLASSES}\${extension}\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey /ifnosubkeys /ifnovalues HKCU "${CLASSES}\${extension}\OpenWithProgids"
  DeleteRegKey /ifnosubkeys /ifnovalues HKCU "${CLASSES}\${extension}"
!macroend

Section
  SetShellVarContext current
  SetOutPath "$INSTDIR"
  File "/oname=tavrel.exe" "${EXE}"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; No Start-menu entry: started without a picture, the viewer has nothing to show. One that an
  ; earlier setup made goes.
  Delete "$SMPROGRAMS\Tavrel.lnk"

  WriteRegStr HKCU "${CLASSES}\${PROG_ID}" "" "Tavrel image"
  WriteRegStr HKCU "${CLASSES}\${PROG_ID}\DefaultIcon" "" "$INSTDIR\tavrel.exe,0"
  WriteRegStr HKCU "${CLASSES}\${PROG_ID}\shell\open\command" "" '"$INSTDIR\tavrel.exe" "%1"'

  WriteRegStr HKCU "${APPLICATION_KEY}" "FriendlyAppName" "Tavrel"
  WriteRegStr HKCU "${APPLICATION_KEY}\DefaultIcon" "" "$INSTDIR\tavrel.exe,0"
  WriteRegStr HKCU "${APPLICATION_KEY}\shell\open\command" "" '"$INSTDIR\tavrel.exe" "%1"'

  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationName" "Tavrel"
  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationDescription" "A fast single-window image viewer"
  WriteRegStr HKCU "${CAPABILITIES_KEY}" "ApplicationIcon" "$INSTDIR\tavrel.exe,0"
  WriteRegStr HKCU "Software\RegisteredApplications" "Tavrel" "${CAPABILITIES_KEY}"

  !insertmacro TAVREL_FOR_EACH_EXTENSION RegisterExtension

  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Tavrel"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "The Tavrel developers"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\tavrel.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0

  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'
SectionEnd

Section "Uninstall"
  SetShellVarContext current
  Delete "$SMPROGRAMS\Tavrel.lnk"

  !insertmacro TAVREL_FOR_EACH_EXTENSION UnregisterExtension
  DeleteRegKey HKCU "${CLASSES}\${PROG_ID}"
  DeleteRegKey HKCU "${APPLICATION_KEY}"
  DeleteRegValue HKCU "Software\RegisteredApplications" "Tavrel"
  ; The saved window rectangle is the user's: the settings key goes only when nothing is left.
  DeleteRegKey HKCU "${CAPABILITIES_KEY}"
  DeleteRegKey /ifnosubkeys /ifnovalues HKCU "${SETTINGS_KEY}"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  System::Call 'shell32::SHChangeNotify(i ${SHCNE_ASSOCCHANGED}, i 0, p 0, p 0)'

  ; Last, so that a removed folder means a finished uninstall.
  Delete "$INSTDIR\tavrel.exe"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
SectionEnd
