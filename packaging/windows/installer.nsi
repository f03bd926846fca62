; The Windows installer of the editor and the command-line tool, for every user of the machine.
; packaging/windows/CMakeLists.txt runs makensis with the defines VERSION, VERSION4 (four
; numbers), OUTFILE, ICON, and INSTALL_FILES / UNINSTALL_FILES: the lists of the staged files
; that the installer unpacks and its uninstaller removes.
; Silent: setup.exe /S [/D=FOLDER], uninstall.exe /S.

Unicode true
; The 64-bit stub: 64-bit Wine runs no other, and the programs are 64-bit anyway.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel admin
ManifestDPIAware true

!include MUI2.nsh
!include FileFunc.nsh

; The name of the product as Windows lists it, its folder, and the editor's window caption
; as the name of its shortcut.
!define PRODUCT "ОРМИ-28: драйверы модемов"
!define FOLDER "ОРМИ-28 Драйверы модемов"
!define EDITOR_LINK "Параметры драйвера модема ОРМИ-28"
!define GUIDE_LINK "Руководство пользователя"
!define UNINSTALL_LINK "Удалить"
!define PUBLISHER "Korvex"
!define EDITOR "mdrv-editor.exe"
!define UNINSTALLER "uninstall.exe"
!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\ormi28-mdrv"
!define CLASSES "Software\Classes"
; The shell's notice that file associations changed (SHCNE_ASSOCCHANGED).
!define NOTIFY_ASSOCIATIONS "shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)"

Name "${PRODUCT}"
OutFile "${OUTFILE}"
InstallDir "$PROGRAMFILES64\${FOLDER}"
; A new version goes where the last one is.
InstallDirRegKey HKLM "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "${PUBLISHER}"

VIProductVersion "${VERSION4}"
VIFileVersion "${VERSION4}"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\${EDITOR}"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
!insertmacro MUI_LANGUAGE "Russian"

VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductName" "${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "LegalCopyright" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileDescription" "Установка: ${PRODUCT}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_RUSSIAN} "ProductVersion" "${VERSION}"

; One class per file kind, named as in the freedesktop types, opened by the editor.
!macro FileType EXT DESCRIPTION
    WriteRegStr HKLM "${CLASSES}\.${EXT}" "" "ORMI28.${EXT}"
    WriteRegStr HKLM "${CLASSES}\ORMI28.${EXT}" "" "${DESCRIPTION}"
    WriteRegStr HKLM "${CLASSES}\ORMI28.${EXT}\DefaultIcon" "" '"$INSTDIR\${EDITOR}",0'
    WriteRegStr HKLM "${CLASSES}\ORMI28.${EXT}\shell\open\command" "" \
        '"$INSTDIR\${EDITOR}" "%1"'
!macroend

; The extension goes only while it is still ours: another program may have taken it since.
!macro RemoveFileType EXT _DESCRIPTION
    ReadRegStr $0 HKLM "${CLASSES}\.${EXT}" ""
    StrCmp $0 "ORMI28.${EXT}" 0 +2
    DeleteRegKey HKLM "${CLASSES}\.${EXT}"
    DeleteRegKey HKLM "${CLASSES}\ORMI28.${EXT}"
!macroend

!macro FileTypes MACRO
    !insertmacro ${MACRO} mdrv "База драйверов модемов ОРМИ-28"
    !insertmacro ${MACRO} cmdrv "База драйверов модемов ОРМИ-28 (сжатая)"
    !insertmacro ${MACRO} dmdrv "Данные драйвера модема для прибора ОРМИ-28"
    !insertmacro ${MACRO} cdmdrv "Данные драйвера модема для прибора ОРМИ-28 (сжатые)"
    !insertmacro ${MACRO} gpdat "Настройки GPRS прибора ОРМИ-28"
    !insertmacro ${MACRO} cgpdat "Настройки GPRS прибора ОРМИ-28 (сжатые)"
!macroend

Section
    SetShellVarContext all
    !include "${INSTALL_FILES}"
    SetOutPath "$INSTDIR"
    WriteUninstaller "$INSTDIR\${UNINSTALLER}"

    CreateDirectory "$SMPROGRAMS\${FOLDER}"
    CreateShortcut "$SMPROGRAMS\${FOLDER}\${EDITOR_LINK}.lnk" "$INSTDIR\${EDITOR}"
    ; The user's guide (the one F1 shows in the editor) is Markdown, which Notepad shows as
    ; the text it is.
    CreateShortcut "$SMPROGRAMS\${FOLDER}\${GUIDE_LINK}.lnk" "$WINDIR\notepad.exe" \
        '"$INSTDIR\guide.md"'
    CreateShortcut "$SMPROGRAMS\${FOLDER}\${UNINSTALL_LINK}.lnk" "$INSTDIR\${UNINSTALLER}"

    !insertmacro FileTypes FileType
    System::Call '${NOTIFY_ASSOCIATIONS}'

    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayName" "${PRODUCT}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "DisplayIcon" '"$INSTDIR\${EDITOR}",0'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKLM "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\${UNINSTALLER}"'
    WriteRegStr HKLM "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\${UNINSTALLER}" /S'
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "NoRepair" 1
    ; In KiB, as "Programs and Features" counts.
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    WriteRegDWORD HKLM "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

; Removes what the installer put there and nothing else: the user's settings under
; HKCU\Software\Korvex stay, and so does anything the user saved in the folder.
Section "Uninstall"
    SetShellVarContext all
    !include "${UNINSTALL_FILES}"
    Delete "$INSTDIR\${UNINSTALLER}"
    RMDir "$INSTDIR"

    Delete "$SMPROGRAMS\${FOLDER}\${EDITOR_LINK}.lnk"
    Delete "$SMPROGRAMS\${FOLDER}\${GUIDE_LINK}.lnk"
    Delete "$SMPROGRAMS\${FOLDER}\${UNINSTALL_LINK}.lnk"
    RMDir "$SMPROGRAMS\${FOLDER}"

    !insertmacro FileTypes RemoveFileType
    System::Call '${NOTIFY_ASSOCIATIONS}'

    DeleteRegKey HKLM "${UNINSTALL_KEY}"
SectionEnd
