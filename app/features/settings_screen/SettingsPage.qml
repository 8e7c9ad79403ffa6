// The settings screen ("/settings"): every user setting in one list, in
// sections (app, paste, VPN, my folder and remote access), with the theme,
// ad-blocking, language and camera choices, the help and about dialogs,
// the repair and update rows. Texts of outside origin show as plain text.
//   SettingsPage { viewModel: settingsViewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Settings
import Quillon.Routing

Page {
    id: page
    objectName: "settingsPage"

    required property SettingsViewModel viewModel

    background: null

    function push(location) {
        Navigator.push(location)
    }
    function showSnackBar(message) { snackBar.show(message) }
    function themeLabel(mode) {
        return mode === "light" ? Texts.themeLight : mode === "dark" ? Texts.themeDark : Texts.themeSystem
    }
    readonly property var adBlockRows: [
        { value: "off", label: "Выключено", subtitle: "Без блокировки рекламы" },
        { value: "adguardDns", label: "AdGuard DNS",
          subtitle: "DNS на " + viewModel.adGuardDns + " — лёгкая блокировка" },
        { value: "builtinDomains", label: "Встроенный список", subtitle: "Встроенный список ~200 ad-доменов" },
        { value: "geosite", label: "geosite (полный)", subtitle: "geosite.dat: десятки тысяч ad-доменов" }
    ]
    function adBlockLabel(mode) {
        for (var i = 0; i < adBlockRows.length; ++i) if (adBlockRows[i].value === mode) return adBlockRows[i].label
        return adBlockRows[0].label
    }

    Component.onCompleted: viewModel.attach(page)

    Connections {
        target: page.viewModel
        function onNavigationRequested(location) { page.push(location) }
        function onSnackRequested(message) { snackBar.show(message) }
        function onAboutReady(version) { about.version = version; about.open() }
        // A refused or reverted change shows the stored value again.
        function onChanged() {
            for (var i = 0; i < column.children.length; ++i) {
                var row = column.children[i]
                if (row.resync) row.resync()
            }
        }
    }

    header: AppBar {
        title: Texts.settingsTitle
        titleObjectName: "settingsTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Divider: Rectangle {
        width: parent ? parent.width - 32 : 100
        x: 16
        height: 1
        color: page.Material.dividerColor
    }
    // qmllint enable unqualified

    Flickable {
        id: flick
        objectName: "settingsList"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 24
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        Column {
            id: column
            // A reading width on wide windows, centred.
            width: Math.min(flick.width, Theme.readingWidth)
            x: Math.round((flick.width - width) / 2)

            SettingsRow {
                objectName: "connectedServerRow"
                visible: page.viewModel.connected
                title: Texts.connectedServer
                subtitle: page.viewModel.connectedServer
                symbol: "shield"
                iconColor: page.Material.primary
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
            }

            SectionHeader { objectName: "sectionApp"; text: Texts.sectionApp; first: true }
            SettingsRow {
                objectName: "languageRow"
                title: Texts.language
                subtitle: page.viewModel.languageLabel
                chevron: true
                onClicked: { languageSheet.rows = page.viewModel.languageRows(); languageSheet.open() }
            }
            Divider { }
            SettingsRow {
                objectName: "themeRow"
                title: Texts.theme
                subtitle: page.themeLabel(page.viewModel.themeMode)
                chevron: true
                onClicked: themeSheet.open()
            }
            Divider { }
            SettingsRow {
                objectName: "appLockRow"
                title: Texts.privLockCaption
                subtitle: page.viewModel.appLockOn ? Texts.privLockOnHintActive : Texts.privLockNote
                chevron: true
                onClicked: page.push("/app-lock")
            }
            Divider { }
            SettingsSwitchRow { objectName: "launchOnBootRow"; title: Texts.launchOnBoot; subtitle: Texts.launchOnBootDesc
                setting: page.viewModel.switchNamed("launchOnBoot") }
            SettingsSwitchRow { objectName: "launchMinimizedRow"; title: Texts.launchMinimized; subtitle: Texts.launchMinimizedDesc
                setting: page.viewModel.switchNamed("launchMinimized") }
            SettingsSwitchRow { objectName: "showTrayRow"; title: Texts.trayTitleWindows; subtitle: Texts.trayDescWindows
                setting: page.viewModel.switchNamed("showTray") }
            Divider { }
            SettingsSwitchRow { objectName: "floatingButtonRow"; title: Texts.floatingButton; subtitle: Texts.floatingButtonDescDesktop
                setting: page.viewModel.switchNamed("floatingButton") }
            SettingsSwitchRow { objectName: "screenshotButtonRow"; title: Texts.qsScreenshotButton; subtitle: Texts.qsScreenshotButtonDesc
                setting: page.viewModel.switchNamed("screenshotButton") }
            SettingsSwitchRow { objectName: "photoButtonRow"; title: Texts.qsPhotoButton; subtitle: Texts.qsPhotoButtonDesc
                setting: page.viewModel.switchNamed("photoButton") }
            SettingsSwitchRow { objectName: "notesButtonRow"; title: Texts.notesButton; subtitle: Texts.notesButtonDesc
                setting: page.viewModel.switchNamed("notesButton") }
            SettingsSwitchRow { objectName: "voiceButtonRow"; title: Texts.voiceButton; subtitle: Texts.voiceButtonDesc
                setting: page.viewModel.switchNamed("voiceButton") }
            SettingsSwitchRow { objectName: "textNoteButtonRow"; title: Texts.textNoteButton; subtitle: Texts.textNoteButtonDesc
                setting: page.viewModel.switchNamed("textNoteButton") }
            Divider { }
            SettingsRow {
                objectName: "defaultCameraRow"
                title: Texts.settingsDefaultCamera
                subtitle: page.viewModel.defaultCameraLabel + "\n" + Texts.settingsDefaultCameraDesc
                symbol: "camera"
                chevron: true
                onClicked: {
                    cameraDialog.cameras = page.viewModel.cameraChoices()
                    cameraDialog.current = page.viewModel.defaultCamera
                    cameraDialog.open()
                }
            }
            Divider { }
            SettingsRow {
                objectName: "howItWorksRow"
                title: Texts.helpTitle
                subtitle: Texts.helpButtonsDesc
                chevron: true
                onClicked: help.open()
            }
            Divider { }
            SettingsSwitchRow { objectName: "autoUpdateRow"; title: Texts.autoUpdate; subtitle: Texts.autoUpdateDesc
                setting: page.viewModel.switchNamed("autoUpdate") }
            SettingsSwitchRow { objectName: "betaChannelRow"; title: Texts.betaChannel; subtitle: Texts.betaChannelDesc
                setting: page.viewModel.switchNamed("betaChannel") }
            Divider { }
            SettingsRow {
                id: batteryRow
                objectName: "batteryRow"
                readonly property string status: page.viewModel.batteryState
                title: Texts.batteryTitle
                subtitle: status === "ok" ? Texts.batteryOk : status === "vendor" ? Texts.batteryUnknownMiui
                        : status === "off" ? Texts.batteryOn : Texts.batteryLoading
                symbol: status === "ok" ? "batteryOk" : "battery"
                iconColor: status === "ok" ? Theme.primaryText : status === "vendor" ? Theme.outline : Theme.warning
                chevron: status !== "ok"
                onClicked: if (status !== "ok") page.viewModel.requestBatteryExemption()
                Icon { visible: batteryRow.status === "ok"; name: "check"; color: Theme.primaryText; width: 22; height: 22 }
            }
            ExpandableTile {
                objectName: "oemTile"
                visible: page.viewModel.oemAggressive
                width: parent.width
                title: page.viewModel.oemVendor ? Texts.oemTitleMiui : Texts.oemTitleGeneric
                subtitle: Texts.oemSubtitle
                Label { width: parent.width; leftPadding: 16; rightPadding: 16; text: Texts.oemBody; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                SettingsRow { title: Texts.oemAutostart; onClicked: page.viewModel.openAutostartSettings() }
                SettingsRow { title: Texts.oemBatteryPerms; subtitle: Texts.oemBatteryPermsSub; onClicked: page.viewModel.openAppDetailsSettings() }
            }

            SectionHeader { objectName: "sectionPaste"; text: Texts.sectionPaste }
            SettingsSwitchRow { objectName: "pasteAsFileRow"; title: Texts.pasteAsFile; subtitle: Texts.pasteAsFileDesc
                setting: page.viewModel.switchNamed("pasteAsFile") }
            SettingsRow {
                objectName: "pasteImageRow"
                title: Texts.pasteImageFmt
                hoverEnabled: false
                ComboBox {
                    objectName: "pasteImageFormat"
                    width: 110
                    textRole: "label"
                    valueRole: "value"
                    model: [{ label: "JPG", value: "jpg" }, { label: "PNG", value: "png" }]
                    currentIndex: page.viewModel.pasteImageFormat === "png" ? 1 : 0
                    onActivated: page.viewModel.setPasteFormat("image", currentValue)
                }
            }
            SettingsRow {
                objectName: "pasteTextRow"
                title: Texts.pasteTextFmt
                hoverEnabled: false
                ComboBox {
                    objectName: "pasteTextFormat"
                    width: 110
                    textRole: "label"
                    valueRole: "value"
                    model: [{ label: "TXT", value: "txt" }, { label: "MD", value: "md" }]
                    currentIndex: page.viewModel.pasteTextFormat === "md" ? 1 : 0
                    onActivated: page.viewModel.setPasteFormat("text", currentValue)
                }
            }
            Label {
                width: parent.width
                leftPadding: 16
                rightPadding: 16
                bottomPadding: 8
                text: Texts.pasteFormatNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }

            SectionHeader { objectName: "sectionVpn"; text: Texts.sectionVpn }
            // Stored and shown; nothing enforces it on this platform yet, and
            // the row says so.
            SettingsSwitchRow { objectName: "killSwitchRow"; title: "Kill switch"
                subtitle: Texts.killSwitchDesc + "\n" + Texts.killSwitchNoEffect
                setting: page.viewModel.switchNamed("killSwitch") }
            SettingsSwitchRow { objectName: "autoConnectRow"; title: Texts.autoConnect; subtitle: Texts.autoConnectDesc
                setting: page.viewModel.switchNamed("autoConnect") }
            SettingsSwitchRow { objectName: "bootVpnRow"; title: Texts.bootVpn
                subtitle: page.viewModel.bootVpnFailed ? Texts.bootVpnFailed : Texts.bootVpnDesc
                enabled: page.viewModel.bootVpnUsable
                setting: page.viewModel.switchNamed("bootVpn") }
            Divider { }
            SettingsRow { objectName: "routesRow"; title: Texts.routes; subtitle: Texts.routesDesc; chevron: true
                onClicked: page.push("/routing") }
            SettingsRow { objectName: "splitRow"; title: Texts.split; subtitle: Texts.splitDesc; chevron: true
                onClicked: page.push("/split-tunneling") }
            Divider { }
            // Where traffic goes, centred and no wider than on quick settings.
            Item {
                width: column.width
                height: routingControls.implicitHeight + 24
                RoutingQuickControls {
                    id: routingControls
                    objectName: "quickRoutingControls"
                    width: Math.min(parent.width - 32, 640)
                    x: (parent.width - width) / 2
                    y: 12
                    model: page.viewModel.routingControls
                    onMessage: text => snackBar.show(text)
                }
            }
            Divider { }
            SettingsSwitchRow { objectName: "ruWideDomainsRow"; title: Texts.ruWideDomains; subtitle: Texts.ruWideDomainsDesc
                setting: page.viewModel.switchNamed("ruWideDomains") }
            SettingsRow { objectName: "adBlockRow"; title: Texts.adBlock
                subtitle: page.adBlockLabel(page.viewModel.adBlockMode); chevron: true
                onClicked: adBlockSheet.open() }
            SettingsRow { objectName: "serversRow"; title: Texts.serversTitle; subtitle: Texts.serversDesc; chevron: true
                onClicked: page.push("/servers") }
            SettingsRow {
                objectName: "repairRow"
                title: Texts.repairTitle
                subtitle: Texts.repairDesc
                enabled: !page.viewModel.repairBusy
                onClicked: page.viewModel.repair()
                Item {
                    width: 24; height: 24
                    BusyIndicator { anchors.fill: parent; visible: page.viewModel.repairBusy; running: visible }
                    Icon { anchors.fill: parent; visible: !(page.viewModel.repairBusy); name: "refresh"; color: page.Material.primary }
                }
            }

            SectionHeader { objectName: "sectionFiles"; text: Texts.sectionFiles }
            SettingsSwitchRow { objectName: "remoteAutostartRow"; title: Texts.remoteAccessAutoStart; subtitle: Texts.remoteAccessAutoStartDesc
                setting: page.viewModel.switchNamed("remoteAutostart") }
            SettingsSwitchRow { objectName: "showHiddenRow"; title: Texts.fbShowHidden; subtitle: Texts.fbShowHiddenDesc
                setting: page.viewModel.switchNamed("showHidden") }
            SettingsRow { objectName: "ignoreRulesRow"; title: Texts.fsIgnoreRules; subtitle: Texts.fsIgnoreRulesDesc; chevron: true
                onClicked: page.push("/ignore-rules") }
            SettingsRow { objectName: "resetSyncRow"; title: Texts.fsResetSync; subtitle: Texts.fsResetSyncDesc
                symbol: "restart"; iconColor: page.Material.color(Material.Red)
                onClicked: page.viewModel.resetSync() }

            Item { width: 1; height: 16 }
            SettingsRow {
                objectName: "updateRow"
                title: Texts.checkUpdates
                subtitle: {
                    var lines = []
                    // Qt 6.4's qmllint knows no qlonglong.
                    if (page.viewModel.versionName.length > 0) lines.push(Texts.updateCurrent(page.viewModel.versionName, page.viewModel.versionCode)) // qmllint disable type
                    if (page.viewModel.updateStatus.length > 0) lines.push(page.viewModel.updateStatus)
                    return lines.join("\n")
                }
                enabled: !page.viewModel.checkingUpdate
                onClicked: page.viewModel.checkUpdates()
                Item {
                    width: 24; height: 24
                    BusyIndicator { anchors.fill: parent; visible: page.viewModel.checkingUpdate; running: visible }
                    Icon { anchors.fill: parent; visible: !(page.viewModel.checkingUpdate); name: "refresh"; color: page.Material.primary }
                }
            }
            Button {
                id: installButton
                objectName: "installUpdateButton"
                visible: page.viewModel.offeredVersion.length > 0
                x: 16
                width: parent.width - 32
                highlighted: true
                text: Texts.downloadInstall(page.viewModel.offeredVersion)
                onClicked: page.viewModel.installUpdate()
                onVisibleChanged: if (visible) forceActiveFocus()
            }
            SettingsRow { objectName: "logsRow"; title: Texts.miscLogsTitle; subtitle: Texts.logsDesc; chevron: true
                onClicked: page.push("/logs") }
            Divider { }
            SettingsRow { objectName: "websiteRow"; title: Texts.settingsWebsite; subtitle: page.viewModel.websiteHost
                onClicked: page.viewModel.openSite("") }
            Divider { }
            SettingsRow { objectName: "aboutRow"; title: Texts.about; onClicked: page.viewModel.requestAbout() }
        }
    }

    ChoiceSheet {
        id: themeSheet
        objectName: "themeSheet"
        title: Texts.theme
        current: page.viewModel.themeMode
        rows: [
            { value: "system", label: Texts.themeSystem },
            { value: "light", label: Texts.themeLight },
            { value: "dark", label: Texts.themeDark }
        ]
        onAnswered: value => page.viewModel.chooseTheme(value)
    }
    ChoiceSheet {
        id: adBlockSheet
        objectName: "adBlockSheet"
        title: Texts.adBlock
        note: Texts.adBlockSheetDesc
        current: page.viewModel.adBlockMode
        rows: page.adBlockRows
        onAnswered: value => page.viewModel.chooseAdBlock(value)
    }
    ChoiceSheet {
        id: languageSheet
        objectName: "languageSheet"
        title: Texts.language
        current: {
            for (var i = 0; i < rows.length; ++i) if (rows[i].selected) return rows[i].value
            return undefined
        }
        onAnswered: value => page.viewModel.chooseLanguage(value)
    }
    CameraDialog {
        id: cameraDialog
        onAnswered: name => page.viewModel.chooseCamera(name)
    }
    HowItWorksDialog { id: help }
    AboutDialog {
        id: about
        onLinkActivated: path => page.viewModel.openSite(path)
    }

    SnackBar {
        id: snackBar
        objectName: "settingsSnackBar"
    }
}
