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
        return mode === "light" ? texts.themeLight : mode === "dark" ? texts.themeDark : texts.themeSystem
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
        title: texts.settingsTitle
        titleObjectName: "settingsTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    component Divider: Rectangle {
        width: parent ? parent.width - 32 : 100
        x: 16
        height: 1
        color: page.Material.dividerColor
    }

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
                title: texts.connectedServer
                subtitle: page.viewModel.connectedServer
                symbol: "shield"
                iconColor: page.Material.primary
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
            }

            SectionHeader { objectName: "sectionApp"; text: texts.sectionApp; first: true }
            SettingsRow {
                objectName: "languageRow"
                title: texts.language
                subtitle: page.viewModel.languageLabel
                chevron: true
                onClicked: { languageSheet.rows = page.viewModel.languageRows(); languageSheet.open() }
            }
            Divider { }
            SettingsRow {
                objectName: "themeRow"
                title: texts.theme
                subtitle: page.themeLabel(page.viewModel.themeMode)
                chevron: true
                onClicked: themeSheet.open()
            }
            Divider { }
            SettingsRow {
                objectName: "appLockRow"
                title: texts.privLockCaption
                subtitle: page.viewModel.appLockOn ? texts.privLockOnHintActive : texts.privLockNote
                chevron: true
                onClicked: page.push("/app-lock")
            }
            Divider { }
            SettingsSwitchRow { objectName: "launchOnBootRow"; title: texts.launchOnBoot; subtitle: texts.launchOnBootDesc
                setting: page.viewModel.switches.launchOnBoot }
            SettingsSwitchRow { objectName: "launchMinimizedRow"; title: texts.launchMinimized; subtitle: texts.launchMinimizedDesc
                setting: page.viewModel.switches.launchMinimized }
            SettingsSwitchRow { objectName: "showTrayRow"; title: texts.trayTitleWindows; subtitle: texts.trayDescWindows
                setting: page.viewModel.switches.showTray }
            Divider { }
            SettingsSwitchRow { objectName: "floatingButtonRow"; title: texts.floatingButton; subtitle: texts.floatingButtonDescDesktop
                setting: page.viewModel.switches.floatingButton }
            SettingsSwitchRow { objectName: "screenshotButtonRow"; title: texts.qsScreenshotButton; subtitle: texts.qsScreenshotButtonDesc
                setting: page.viewModel.switches.screenshotButton }
            SettingsSwitchRow { objectName: "photoButtonRow"; title: texts.qsPhotoButton; subtitle: texts.qsPhotoButtonDesc
                setting: page.viewModel.switches.photoButton }
            SettingsSwitchRow { objectName: "notesButtonRow"; title: texts.notesButton; subtitle: texts.notesButtonDesc
                setting: page.viewModel.switches.notesButton }
            SettingsSwitchRow { objectName: "voiceButtonRow"; title: texts.voiceButton; subtitle: texts.voiceButtonDesc
                setting: page.viewModel.switches.voiceButton }
            SettingsSwitchRow { objectName: "textNoteButtonRow"; title: texts.textNoteButton; subtitle: texts.textNoteButtonDesc
                setting: page.viewModel.switches.textNoteButton }
            Divider { }
            SettingsRow {
                objectName: "defaultCameraRow"
                title: texts.settingsDefaultCamera
                subtitle: page.viewModel.defaultCameraLabel + "\n" + texts.settingsDefaultCameraDesc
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
                title: texts.helpTitle
                subtitle: texts.helpButtonsDesc
                chevron: true
                onClicked: help.open()
            }
            Divider { }
            SettingsSwitchRow { objectName: "autoUpdateRow"; title: texts.autoUpdate; subtitle: texts.autoUpdateDesc
                setting: page.viewModel.switches.autoUpdate }
            SettingsSwitchRow { objectName: "betaChannelRow"; title: texts.betaChannel; subtitle: texts.betaChannelDesc
                setting: page.viewModel.switches.betaChannel }
            Divider { }
            SettingsRow {
                id: batteryRow
                objectName: "batteryRow"
                readonly property string status: page.viewModel.batteryState
                title: texts.batteryTitle
                subtitle: status === "ok" ? texts.batteryOk : status === "vendor" ? texts.batteryUnknownMiui
                        : status === "off" ? texts.batteryOn : texts.batteryLoading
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
                title: page.viewModel.oemVendor ? texts.oemTitleMiui : texts.oemTitleGeneric
                subtitle: texts.oemSubtitle
                Label { width: parent.width; leftPadding: 16; rightPadding: 16; text: texts.oemBody; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                SettingsRow { title: texts.oemAutostart; onClicked: page.viewModel.openAutostartSettings() }
                SettingsRow { title: texts.oemBatteryPerms; subtitle: texts.oemBatteryPermsSub; onClicked: page.viewModel.openAppDetailsSettings() }
            }

            SectionHeader { objectName: "sectionPaste"; text: texts.sectionPaste }
            SettingsSwitchRow { objectName: "pasteAsFileRow"; title: texts.pasteAsFile; subtitle: texts.pasteAsFileDesc
                setting: page.viewModel.switches.pasteAsFile }
            SettingsRow {
                objectName: "pasteImageRow"
                title: texts.pasteImageFmt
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
                title: texts.pasteTextFmt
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
                text: texts.pasteFormatNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }

            SectionHeader { objectName: "sectionVpn"; text: texts.sectionVpn }
            // Stored and shown; nothing enforces it on this platform yet, and
            // the row says so.
            SettingsSwitchRow { objectName: "killSwitchRow"; title: "Kill switch"
                subtitle: texts.killSwitchDesc + "\n" + texts.killSwitchNoEffect
                setting: page.viewModel.switches.killSwitch }
            SettingsSwitchRow { objectName: "autoConnectRow"; title: texts.autoConnect; subtitle: texts.autoConnectDesc
                setting: page.viewModel.switches.autoConnect }
            SettingsSwitchRow { objectName: "bootVpnRow"; title: texts.bootVpn
                subtitle: page.viewModel.bootVpnFailed ? texts.bootVpnFailed : texts.bootVpnDesc
                enabled: page.viewModel.bootVpnUsable
                setting: page.viewModel.switches.bootVpn }
            Divider { }
            SettingsRow { objectName: "routesRow"; title: texts.routes; subtitle: texts.routesDesc; chevron: true
                onClicked: page.push("/routing") }
            SettingsRow { objectName: "splitRow"; title: texts.split; subtitle: texts.splitDesc; chevron: true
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
            SettingsSwitchRow { objectName: "ruWideDomainsRow"; title: texts.ruWideDomains; subtitle: texts.ruWideDomainsDesc
                setting: page.viewModel.switches.ruWideDomains }
            SettingsRow { objectName: "adBlockRow"; title: texts.adBlock
                subtitle: page.adBlockLabel(page.viewModel.adBlockMode); chevron: true
                onClicked: adBlockSheet.open() }
            SettingsRow { objectName: "serversRow"; title: texts.serversTitle; subtitle: texts.serversDesc; chevron: true
                onClicked: page.push("/servers") }
            SettingsRow {
                objectName: "repairRow"
                title: texts.repairTitle
                subtitle: texts.repairDesc
                enabled: !page.viewModel.repairBusy
                onClicked: page.viewModel.repair()
                Item {
                    width: 24; height: 24
                    BusyIndicator { anchors.fill: parent; visible: page.viewModel.repairBusy; running: visible }
                    Icon { anchors.fill: parent; visible: !(page.viewModel.repairBusy); name: "refresh"; color: page.Material.primary }
                }
            }

            SectionHeader { objectName: "sectionFiles"; text: texts.sectionFiles }
            SettingsSwitchRow { objectName: "remoteAutostartRow"; title: texts.remoteAccessAutoStart; subtitle: texts.remoteAccessAutoStartDesc
                setting: page.viewModel.switches.remoteAutostart }
            SettingsSwitchRow { objectName: "showHiddenRow"; title: texts.fbShowHidden; subtitle: texts.fbShowHiddenDesc
                setting: page.viewModel.switches.showHidden }
            SettingsRow { objectName: "ignoreRulesRow"; title: texts.fsIgnoreRules; subtitle: texts.fsIgnoreRulesDesc; chevron: true
                onClicked: page.push("/ignore-rules") }
            SettingsRow { objectName: "resetSyncRow"; title: texts.fsResetSync; subtitle: texts.fsResetSyncDesc
                symbol: "restart"; iconColor: page.Material.color(Material.Red)
                onClicked: page.viewModel.resetSync() }

            Item { width: 1; height: 16 }
            SettingsRow {
                objectName: "updateRow"
                title: texts.checkUpdates
                subtitle: {
                    var lines = []
                    if (page.viewModel.versionName.length > 0) lines.push(texts.updateCurrent(page.viewModel.versionName, page.viewModel.versionCode))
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
                text: texts.downloadInstall(page.viewModel.offeredVersion)
                onClicked: page.viewModel.installUpdate()
                onVisibleChanged: if (visible) forceActiveFocus()
            }
            SettingsRow { objectName: "logsRow"; title: texts.miscLogsTitle; subtitle: texts.logsDesc; chevron: true
                onClicked: page.push("/logs") }
            Divider { }
            SettingsRow { objectName: "websiteRow"; title: texts.settingsWebsite; subtitle: page.viewModel.websiteHost
                onClicked: page.viewModel.openSite("") }
            Divider { }
            SettingsRow { objectName: "aboutRow"; title: texts.about; onClicked: page.viewModel.requestAbout() }
        }
    }

    ChoiceSheet {
        id: themeSheet
        objectName: "themeSheet"
        title: texts.theme
        current: page.viewModel.themeMode
        rows: [
            { value: "system", label: texts.themeSystem },
            { value: "light", label: texts.themeLight },
            { value: "dark", label: texts.themeDark }
        ]
        onAnswered: value => page.viewModel.chooseTheme(value)
    }
    ChoiceSheet {
        id: adBlockSheet
        objectName: "adBlockSheet"
        title: texts.adBlock
        note: texts.adBlockSheetDesc
        current: page.viewModel.adBlockMode
        rows: page.adBlockRows
        onAnswered: value => page.viewModel.chooseAdBlock(value)
    }
    ChoiceSheet {
        id: languageSheet
        objectName: "languageSheet"
        title: texts.language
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

    ScreenOutlet {
        id: snackBar
        objectName: "settingsSnackBar"
        channel: page.viewModel.screen
    }
}
