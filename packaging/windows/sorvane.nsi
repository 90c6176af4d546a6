; Sorvane's setup program for Windows: NSIS 3, Unicode, 64-bit.
;
;   makensis -INPUTCHARSET UTF8 -DVERSION=0.1 -DVERSION_QUAD=0.1.0.0 -DRELEASE=FOLDER -DOUTFILE=SETUP.exe sorvane.nsi
;
; FOLDER holds what the zip holds (the programs, README.md, LICENSE,
; licenses/, locale/); beside it scripts/build-windows puts sorvane.ico,
; setup-licence.txt (the licences the setup shows) and catalogs.nsh.
;
; For the current user by default, without administrator rights, into
; %LOCALAPPDATA%\Programs\Sorvane; for all users (Program Files, HKLM) when
; "すべてのユーザー / All users" is chosen on the components page or /ALLUSERS
; is given. /S installs silently, /D=FOLDER (last) chooses the folder,
; /DESKTOP adds the desktop shortcut to a silent install.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include Sections.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Sorvane"
!define SETTINGS_KEY "Software\Sorvane"
!define PROG_ID "Sorvane.oma"
; "Open with Sorvane" for files named EXTENSION, and its removal.
!macro OpenWith EXTENSION
  WriteRegStr SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROG_ID}" ""
  WriteRegStr SHCTX "Software\Classes\Applications\sorvane.exe\SupportedTypes" "${EXTENSION}" ""
!macroend
!macro NoLongerOpenWith EXTENSION
  DeleteRegValue SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids" "${PROG_ID}"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXTENSION}\OpenWithProgids"
  DeleteRegKey /ifempty SHCTX "Software\Classes\${EXTENSION}"
!macroend
; Held by a running sorvane.exe or sorvane-cli.exe (see kRunningMutex): their files cannot be replaced then.
!define RUNNING_MUTEX "org.sorvane.Sorvane.running"

; The account type ("Admin", "User", ...) on the stack. Wine reports every
; user as an administrator, so the smoke test's own build of the setup
; (-DACCOUNT_TYPE_FROM_ENVIRONMENT) takes it from SORVANE_ACCOUNT_TYPE when set,
; and notes each answer in the file SORVANE_ACCOUNT_LOG names, if any.
!macro PushAccountType
  !ifdef ACCOUNT_TYPE_FROM_ENVIRONMENT
    ReadEnvStr $R9 SORVANE_ACCOUNT_TYPE
    ${If} $R9 == ""
      UserInfo::GetAccountType
      Pop $R9
    ${EndIf}
    ReadEnvStr $R8 SORVANE_ACCOUNT_LOG
    ${If} $R8 != ""
      FileOpen $R7 $R8 a
      FileSeek $R7 0 END
      FileWrite $R7 "$R9$\r$\n"
      FileClose $R7
    ${EndIf}
    Push $R9
  !else
    UserInfo::GetAccountType
  !endif
!macroend

Name "Sorvane"
OutFile "${OUTFILE}"
BrandingText "Sorvane ${VERSION}"
VIProductVersion "${VERSION_QUAD}"
VIAddVersionKey /LANG=0 "ProductName" "Sorvane"
VIAddVersionKey /LANG=0 "FileDescription" "Sorvane setup"
VIAddVersionKey /LANG=0 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=0 "CompanyName" "The Sorvane Authors"
VIAddVersionKey /LANG=0 "LegalCopyright" "© 2026 The Sorvane Authors"

!define MUI_ICON "${RELEASE}/../sorvane.ico"
!define MUI_UNICON "${RELEASE}/../sorvane.ico"
!define MUI_ABORTWARNING

!insertmacro MUI_PAGE_LICENSE "${RELEASE}/../setup-licence.txt"
!define MUI_PAGE_CUSTOMFUNCTION_LEAVE ComponentsLeave
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\sorvane.exe"
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

; The first language is the one used where the user's is neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Japanese"
!insertmacro MUI_LANGUAGE "German"
!insertmacro MUI_LANGUAGE "Spanish"
!insertmacro MUI_LANGUAGE "French"
!insertmacro MUI_LANGUAGE "Korean"
!insertmacro MUI_LANGUAGE "SimpChinese"
!insertmacro MUI_LANGUAGE "TradChinese"

LangString ProgramSection ${LANG_ENGLISH} "Sorvane"
LangString ProgramSection ${LANG_JAPANESE} "Sorvane"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_JAPANESE} "デスクトップのショートカット"
LangString AllUsersSection ${LANG_ENGLISH} "All users (needs administrator rights)"
LangString AllUsersSection ${LANG_JAPANESE} "すべてのユーザー（管理者の権限が必要です）"
LangString NotAdministrator ${LANG_ENGLISH} "Installing for all users needs administrator rights. Start the setup as an administrator, or install for yourself only."
LangString NotAdministrator ${LANG_JAPANESE} "すべてのユーザーにインストールするには管理者の権限が必要です。管理者としてセットアップを起動するか、自分だけにインストールしてください。"
LangString AlsoForMe ${LANG_ENGLISH} "Sorvane is already installed for all users, in $R3.$\r$\n$\r$\nInstall a second copy for you alone? It gets an entry of its own in Installed apps and a Start menu shortcut of its own. Choose No to go back and update the copy for all users."
LangString AlsoForMe ${LANG_JAPANESE} "Sorvane はすでにすべてのユーザーに $R3 にインストールされています。$\r$\n$\r$\nあなただけのために別にもう 1 つインストールしますか？ インストール済みのアプリとスタート メニューにもう 1 つずつ加わります。すべてのユーザーのものを更新するには「いいえ」を選んで戻ってください。"
LangString AlsoForAll ${LANG_ENGLISH} "Sorvane is already installed for you alone, in $R2.$\r$\n$\r$\nInstall a second copy for all users? It gets an entry of its own in Installed apps and a Start menu shortcut of its own. Choose No to go back and update your copy."
LangString AlsoForAll ${LANG_JAPANESE} "Sorvane はすでにあなただけのために $R2 にインストールされています。$\r$\n$\r$\nすべてのユーザーのために別にもう 1 つインストールしますか？ インストール済みのアプリとスタート メニューにもう 1 つずつ加わります。あなたのものを更新するには「いいえ」を選んで戻ってください。"
LangString Running ${LANG_ENGLISH} "Sorvane is running (its window or sorvane-cli). Close it, then choose Retry."
LangString Running ${LANG_JAPANESE} "Sorvane（ウィンドウか sorvane-cli）が起動しています。終了してから「再試行」を選んでください。"
LangString ProgramSection ${LANG_GERMAN} "Sorvane"
LangString ProgramSection ${LANG_SPANISH} "Sorvane"
LangString ProgramSection ${LANG_FRENCH} "Sorvane"
LangString ProgramSection ${LANG_KOREAN} "Sorvane"
LangString ProgramSection ${LANG_SIMPCHINESE} "Sorvane"
LangString ProgramSection ${LANG_TRADCHINESE} "Sorvane"
LangString DesktopSection ${LANG_GERMAN} "Verknüpfung auf dem Desktop"
LangString DesktopSection ${LANG_SPANISH} "Acceso directo en el escritorio"
LangString DesktopSection ${LANG_FRENCH} "Raccourci sur le Bureau"
LangString DesktopSection ${LANG_KOREAN} "바탕 화면 바로 가기"
LangString DesktopSection ${LANG_SIMPCHINESE} "桌面快捷方式"
LangString DesktopSection ${LANG_TRADCHINESE} "桌面捷徑"
LangString AllUsersSection ${LANG_GERMAN} "Alle Benutzer (erfordert Administratorrechte)"
LangString AllUsersSection ${LANG_SPANISH} "Todos los usuarios (requiere permisos de administrador)"
LangString AllUsersSection ${LANG_FRENCH} "Tous les utilisateurs (nécessite les droits d'administrateur)"
LangString AllUsersSection ${LANG_KOREAN} "모든 사용자(관리자 권한 필요)"
LangString AllUsersSection ${LANG_SIMPCHINESE} "所有用户（需要管理员权限）"
LangString AllUsersSection ${LANG_TRADCHINESE} "所有使用者（需要系統管理員權限）"
LangString NotAdministrator ${LANG_GERMAN} "Die Installation für alle Benutzer erfordert Administratorrechte. Starten Sie das Setup als Administrator, oder installieren Sie nur für sich."
LangString NotAdministrator ${LANG_SPANISH} "Instalar para todos los usuarios requiere permisos de administrador. Inicie la instalación como administrador, o instale solo para usted."
LangString NotAdministrator ${LANG_FRENCH} "L'installation pour tous les utilisateurs nécessite les droits d'administrateur. Lancez l'installation en tant qu'administrateur, ou installez pour vous seul."
LangString NotAdministrator ${LANG_KOREAN} "모든 사용자용으로 설치하려면 관리자 권한이 필요합니다. 관리자로 설치를 시작하거나, 나만 사용하도록 설치하십시오."
LangString NotAdministrator ${LANG_SIMPCHINESE} "为所有用户安装需要管理员权限。请以管理员身份启动安装程序，或只为自己安装。"
LangString NotAdministrator ${LANG_TRADCHINESE} "為所有使用者安裝需要系統管理員權限。請以系統管理員身分啟動安裝程式，或只為自己安裝。"
LangString AlsoForMe ${LANG_GERMAN} "Sorvane ist bereits für alle Benutzer in $R3 installiert.$\r$\n$\r$\nEine zweite Kopie nur für Sie installieren? Sie erhält einen eigenen Eintrag unter Installierte Apps und eine eigene Verknüpfung im Startmenü. Wählen Sie Nein, um zurückzugehen und die Kopie für alle Benutzer zu aktualisieren."
LangString AlsoForMe ${LANG_SPANISH} "Sorvane ya está instalado para todos los usuarios, en $R3.$\r$\n$\r$\n¿Instalar una segunda copia solo para usted? Tendrá su propia entrada en Aplicaciones instaladas y su propio acceso directo en el menú Inicio. Elija No para volver y actualizar la copia para todos los usuarios."
LangString AlsoForMe ${LANG_FRENCH} "Sorvane est déjà installé pour tous les utilisateurs, dans $R3.$\r$\n$\r$\nInstaller une seconde copie pour vous seul ? Elle aura sa propre entrée dans Applications installées et son propre raccourci dans le menu Démarrer. Choisissez Non pour revenir et mettre à jour la copie pour tous les utilisateurs."
LangString AlsoForMe ${LANG_KOREAN} "Sorvane이 이미 모든 사용자용으로 $R3에 설치되어 있습니다.$\r$\n$\r$\n나만을 위한 두 번째 복사본을 설치하시겠습니까? 설치된 앱과 시작 메뉴에 각각 하나씩 더 추가됩니다. 모든 사용자용 복사본을 업데이트하려면 [아니요]를 선택해 돌아가십시오."
LangString AlsoForMe ${LANG_SIMPCHINESE} "Sorvane 已为所有用户安装在 $R3。$\r$\n$\r$\n要另外为你自己安装一份吗？它在“已安装的应用”和“开始”菜单中各有自己的一项。选择“否”返回并更新为所有用户安装的那一份。"
LangString AlsoForMe ${LANG_TRADCHINESE} "Sorvane 已為所有使用者安裝在 $R3。$\r$\n$\r$\n要另外為你自己安裝一份嗎？它在「已安裝的應用程式」和「開始」功能表中各有自己的一項。選擇「否」返回並更新為所有使用者安裝的那一份。"
LangString AlsoForAll ${LANG_GERMAN} "Sorvane ist bereits nur für Sie in $R2 installiert.$\r$\n$\r$\nEine zweite Kopie für alle Benutzer installieren? Sie erhält einen eigenen Eintrag unter Installierte Apps und eine eigene Verknüpfung im Startmenü. Wählen Sie Nein, um zurückzugehen und Ihre Kopie zu aktualisieren."
LangString AlsoForAll ${LANG_SPANISH} "Sorvane ya está instalado solo para usted, en $R2.$\r$\n$\r$\n¿Instalar una segunda copia para todos los usuarios? Tendrá su propia entrada en Aplicaciones instaladas y su propio acceso directo en el menú Inicio. Elija No para volver y actualizar su copia."
LangString AlsoForAll ${LANG_FRENCH} "Sorvane est déjà installé pour vous seul, dans $R2.$\r$\n$\r$\nInstaller une seconde copie pour tous les utilisateurs ? Elle aura sa propre entrée dans Applications installées et son propre raccourci dans le menu Démarrer. Choisissez Non pour revenir et mettre à jour votre copie."
LangString AlsoForAll ${LANG_KOREAN} "Sorvane이 이미 나만 사용하도록 $R2에 설치되어 있습니다.$\r$\n$\r$\n모든 사용자를 위한 두 번째 복사본을 설치하시겠습니까? 설치된 앱과 시작 메뉴에 각각 하나씩 더 추가됩니다. 내 복사본을 업데이트하려면 [아니요]를 선택해 돌아가십시오."
LangString AlsoForAll ${LANG_SIMPCHINESE} "Sorvane 已只为你安装在 $R2。$\r$\n$\r$\n要另外为所有用户安装一份吗？它在“已安装的应用”和“开始”菜单中各有自己的一项。选择“否”返回并更新你的那一份。"
LangString AlsoForAll ${LANG_TRADCHINESE} "Sorvane 已只為你安裝在 $R2。$\r$\n$\r$\n要另外為所有使用者安裝一份嗎？它在「已安裝的應用程式」和「開始」功能表中各有自己的一項。選擇「否」返回並更新你的那一份。"
LangString Running ${LANG_GERMAN} "Sorvane läuft (sein Fenster oder sorvane-cli). Schließen Sie es, und wählen Sie dann Wiederholen."
LangString Running ${LANG_SPANISH} "Sorvane se está ejecutando (su ventana o sorvane-cli). Ciérrelo y elija Reintentar."
LangString Running ${LANG_FRENCH} "Sorvane est en cours d'exécution (sa fenêtre ou sorvane-cli). Fermez-le, puis choisissez Réessayer."
LangString Running ${LANG_KOREAN} "Sorvane(창 또는 sorvane-cli)이 실행 중입니다. 종료한 다음 [다시 시도]를 선택하십시오."
LangString Running ${LANG_SIMPCHINESE} "Sorvane（其窗口或 sorvane-cli）正在运行。请将其关闭，然后选择“重试”。"
LangString Running ${LANG_TRADCHINESE} "Sorvane（其視窗或 sorvane-cli）正在執行。請將其關閉，然後選擇「重試」。"


; The catalogs of the release: InstallCatalogs and RemoveCatalogs, made by scripts/build-windows.
!include "${RELEASE}/../catalogs.nsh"
; SHCTX is the hive of the install mode: HKLM for all users, HKCU for one.
!macro WriteEntry
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayName" "Sorvane"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "Publisher" "The Sorvane Authors"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\sorvane.exe,0"
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "EstimatedSize" $2
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr SHCTX "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD SHCTX "${UNINSTALL_KEY}" "NoRepair" 1
!macroend

; Sets $1 to 1 when FILE is there but cannot be opened for writing.
!macro MarkIfNotWritable FILE
  ${If} ${FileExists} "${FILE}"
    ClearErrors
    FileOpen $3 "${FILE}" a
    ${If} ${Errors}
      StrCpy $1 1
    ${Else}
      FileClose $3
    ${EndIf}
  ${EndIf}
!macroend

; A running program's files cannot be replaced: the user closes it, or the
; setup stops before it changes anything. Running is the programs' mutex, or
; (for a copy older than it, or one the mutex missed) an installed program
; that cannot be opened for writing, as a running image cannot.
!macro WaitUntilNotRunning
  ${Do}
    StrCpy $1 0
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${RUNNING_MUTEX}") p .r0'
    ${If} $0 != 0
      System::Call 'kernel32::CloseHandle(p r0)'
      StrCpy $1 1
    ${EndIf}
    !insertmacro MarkIfNotWritable "$INSTDIR\sorvane.exe"
    !insertmacro MarkIfNotWritable "$INSTDIR\sorvane-cli.exe"
    ${If} $1 == 0
      ${Break}
    ${EndIf}
    MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(Running)" /SD IDCANCEL IDRETRY +3
    SetErrorLevel 32  ; sharing violation: nothing was changed
    Quit
  ${Loop}
!macroend

Section "$(ProgramSection)" SecProgram
  SectionIn RO
  !insertmacro WaitUntilNotRunning
  SetOutPath "$INSTDIR"
  File "${RELEASE}/sorvane.exe"
  File "${RELEASE}/sorvane-cli.exe"
  File "${RELEASE}/README.md"
  File "${RELEASE}/LICENSE"
  SetOutPath "$INSTDIR\licenses\ffmpeg"
  File "${RELEASE}/licenses/ffmpeg/*.*"
  !insertmacro InstallCatalogs
  SetOutPath "$INSTDIR"
  WriteUninstaller "$INSTDIR\uninstall.exe"
  CreateShortCut "$SMPROGRAMS\Sorvane.lnk" "$INSTDIR\sorvane.exe"

  ; "Open with" for .oma files (and .aa3 and .omg, as older software named them), without taking the default program from anyone.
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}" "" "OMA"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\DefaultIcon" "" "$INSTDIR\sorvane.exe,0"
  WriteRegStr SHCTX "Software\Classes\${PROG_ID}\shell\open\command" "" '"$INSTDIR\sorvane.exe" "%1"'
  !insertmacro OpenWith ".oma"
  !insertmacro OpenWith ".aa3"
  !insertmacro OpenWith ".omg"
  System::Call 'shell32::SHChangeNotify(i 0x08000000, i 0, p 0, p 0)'  ; the shell sees the new association

  ; Installed apps: one entry, in the hive of the install (SHCTX), replaced by a later install.
  ${GetSize} "$INSTDIR" "/S=0K" $2 $3 $4
  !insertmacro WriteEntry
SectionEnd


Section /o "$(DesktopSection)" SecDesktop
  CreateShortCut "$DESKTOP\Sorvane.lnk" "$INSTDIR\sorvane.exe"
SectionEnd

; Chosen for the install mode, not for a file of its own.
Section /o "$(AllUsersSection)" SecAllUsers
SectionEnd

; Whether this uninstaller removes an all-users install (set in un.onInit).
Var UnAllUsers

Section "Uninstall"
  !insertmacro WaitUntilNotRunning
  ; The hive the entry was written to tells how this copy was installed.
  ${If} $UnAllUsers == 1
    SetShellVarContext all  ; with administrator rights: see un.onInit
  ${Else}
    SetShellVarContext current
  ${EndIf}
  ; Exactly what the setup put there: a file of the user's in the folder keeps it, and the folder.
  Delete "$INSTDIR\sorvane.exe"
  Delete "$INSTDIR\sorvane-cli.exe"
  Delete "$INSTDIR\README.md"
  Delete "$INSTDIR\LICENSE"
  Delete "$INSTDIR\licenses\ffmpeg\COPYING.LGPLv2.1"
  Delete "$INSTDIR\licenses\ffmpeg\SOURCE.txt"
  Delete "$INSTDIR\licenses\ffmpeg\COPYING.lame"
  Delete "$INSTDIR\licenses\ffmpeg\COPYING.opus"
  Delete "$INSTDIR\licenses\ffmpeg\COPYING.ebur128"
  RMDir "$INSTDIR\licenses\ffmpeg"
  RMDir "$INSTDIR\licenses"
  !insertmacro RemoveCatalogs
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Sorvane.lnk"
  Delete "$DESKTOP\Sorvane.lnk"
  DeleteRegKey SHCTX "${UNINSTALL_KEY}"
  DeleteRegKey SHCTX "Software\Classes\${PROG_ID}"
  !insertmacro NoLongerOpenWith ".oma"
  !insertmacro NoLongerOpenWith ".aa3"
  !insertmacro NoLongerOpenWith ".omg"
  DeleteRegKey SHCTX "Software\Classes\Applications\sorvane.exe"
  ; The program's own settings (the folders last used) of this user.
  DeleteRegKey HKCU "${SETTINGS_KEY}"
SectionEnd

; An all-users install (its entry in HKLM names this folder) is removed with
; administrator rights only: without them nothing of Program Files and HKLM
; would go, so the uninstaller asks for them before any page, by starting
; itself again elevated, rather than report a success. A silent one cannot
; ask: it stops with "access denied".
Function un.onInit
  ReadRegStr $0 HKLM "${UNINSTALL_KEY}" "InstallLocation"
  StrCpy $UnAllUsers 0
  ${If} $0 != ""
  ${AndIf} $0 == $INSTDIR
    StrCpy $UnAllUsers 1
  ${EndIf}
  ${If} $UnAllUsers == 1
    !insertmacro PushAccountType
    Pop $1
    ${If} $1 != "Admin"
      SetErrorLevel 5
      ${IfNot} ${Silent}
        !ifdef ACCOUNT_TYPE_FROM_ENVIRONMENT
          ; The copy started elevated is an administrator's, as on Windows.
          System::Call 'kernel32::SetEnvironmentVariableW(w "SORVANE_ACCOUNT_TYPE", p 0)'
        !endif
        ClearErrors
        ExecShell "runas" "$0\uninstall.exe"
        ${IfNot} ${Errors}
          SetErrorLevel 0
        ${EndIf}
      ${EndIf}
      Quit
    ${EndIf}
  ${EndIf}
FunctionEnd

Var AllUsers
Var FolderGiven  ; 1 when /D= named the folder: kept whatever the mode

; Where each mode installs, unless /D= or the directory page said otherwise.
!macro UseInstallMode ALL
  ${If} ${ALL} == 1
    SetShellVarContext all
    StrCpy $AllUsers 1
  ${Else}
    SetShellVarContext current
    StrCpy $AllUsers 0
  ${EndIf}
!macroend

; $R2 and $R3: the folders of the installs there are, for the current user
; (HKCU) and for all users (HKLM); empty where there is none.
!macro ReadInstalls
  ReadRegStr $R2 HKCU "${UNINSTALL_KEY}" "InstallLocation"
  ReadRegStr $R3 HKLM "${UNINSTALL_KEY}" "InstallLocation"
!macroend

; The folder for the mode in $AllUsers: where that mode's install already is
; (an upgrade goes there, wherever it was put), else the mode's default.
Function UseModesFolder
  ${If} $FolderGiven == 1
    Return
  ${EndIf}
  !insertmacro ReadInstalls
  ${If} $AllUsers == 1
    StrCpy $INSTDIR $R3
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$PROGRAMFILES64\Sorvane"
    ${EndIf}
  ${Else}
    StrCpy $INSTDIR $R2
    ${If} $INSTDIR == ""
      StrCpy $INSTDIR "$LOCALAPPDATA\Programs\Sorvane"
    ${EndIf}
  ${EndIf}
FunctionEnd

; The pages speak the user's UI language where it is Japanese or English, English otherwise.
Function .onInit
  StrCpy $FolderGiven 0
  ${If} $INSTDIR != ""
    StrCpy $FolderGiven 1  ; /D= sets the folder before this runs
  ${EndIf}
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/ALLUSERS" $1
  ${If} ${Errors}
    ; Not asked for either mode: the install that is there is the one to
    ; upgrade. Only one for all users is there: that one, where the person
    ; may do so (the components page lets them choose otherwise, and says
    ; what a second copy means); a silent setup without administrator
    ; rights installs for the current user, as it always did.
    !insertmacro ReadInstalls
    StrCpy $1 0
    ${If} $R2 == ""
    ${AndIf} $R3 != ""
      StrCpy $1 1
      ${If} ${Silent}
        !insertmacro PushAccountType
        Pop $4
        ${If} $4 != "Admin"
          StrCpy $1 0
        ${EndIf}
      ${EndIf}
    ${EndIf}
    !insertmacro UseInstallMode $1
    ${If} $1 == 1
      !insertmacro SelectSection ${SecAllUsers}
    ${EndIf}
  ${Else}
    !insertmacro UseInstallMode 1
    !insertmacro SelectSection ${SecAllUsers}
    Call RequireAdministrator
  ${EndIf}
  ClearErrors
  ${GetOptions} $0 "/DESKTOP" $1
  ${IfNot} ${Errors}
    !insertmacro SelectSection ${SecDesktop}
  ${EndIf}
  Call UseModesFolder
FunctionEnd

Function RequireAdministrator
  !insertmacro PushAccountType
  Pop $0
  ${If} $0 != "Admin"
    MessageBox MB_ICONSTOP "$(NotAdministrator)" /SD IDOK
    SetErrorLevel 5  ; access denied
    Quit
  ${EndIf}
FunctionEnd

; The all-users choice of the components page moves the folder with it, to
; that mode's install where there is one; a second install beside one of
; the other mode is made only once the person has said so.
Function ComponentsLeave
  !insertmacro ReadInstalls
  StrCpy $5 $AllUsers
  ${If} ${SectionIsSelected} ${SecAllUsers}
    !insertmacro PushAccountType
    Pop $0
    ${If} $0 != "Admin"
      MessageBox MB_ICONEXCLAMATION "$(NotAdministrator)"
      Abort
    ${EndIf}
    ${If} $R3 == ""
    ${AndIf} $R2 != ""
      MessageBox MB_YESNO|MB_ICONQUESTION "$(AlsoForAll)" /SD IDYES IDYES +2
      Abort
    ${EndIf}
    !insertmacro UseInstallMode 1
  ${Else}
    ${If} $R2 == ""
    ${AndIf} $R3 != ""
      MessageBox MB_YESNO|MB_ICONQUESTION "$(AlsoForMe)" /SD IDYES IDYES +2
      Abort
    ${EndIf}
    !insertmacro UseInstallMode 0
  ${EndIf}
  ; A folder chosen on the directory page (Back, then Next) stays while the mode does.
  ${If} $AllUsers != $5
    Call UseModesFolder
  ${EndIf}
FunctionEnd
