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
import Quillon.Routing

Page {
    id: page
    objectName: "settingsPage"

    property var viewModel: null
    readonly property var vmodel: viewModel
    readonly property var sw: vmodel ? vmodel.switches : ({})

    background: null

    function push(location) {
        if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
    }
    function showSnackBar(message) { snackBar.show(message) }
    function themeLabel(mode) {
        return mode === "light" ? texts.themeLight : mode === "dark" ? texts.themeDark : texts.themeSystem
    }
    readonly property var adBlockRows: [
        { value: "off", label: "Выключено", subtitle: "Без блокировки рекламы" },
        { value: "adguardDns", label: "AdGuard DNS",
          subtitle: "DNS на " + (vmodel ? vmodel.adGuardDns : "") + " — лёгкая блокировка" },
        { value: "builtinDomains", label: "Встроенный список", subtitle: "Встроенный список ~200 ad-доменов" },
        { value: "geosite", label: "geosite (полный)", subtitle: "geosite.dat: десятки тысяч ad-доменов" }
    ]
    function adBlockLabel(mode) {
        for (var i = 0; i < adBlockRows.length; ++i) if (adBlockRows[i].value === mode) return adBlockRows[i].label
        return adBlockRows[0].label
    }

    Component.onCompleted: if (vmodel) vmodel.attach(page)

    Connections {
        target: page.vmodel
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
        title: texts.settingsTitle
        titleObjectName: "settingsTitle"
        canGoBack: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
        onBack: appRouter.pop()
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
                visible: page.vmodel !== null && page.vmodel.connected
                title: texts.connectedServer
                subtitle: page.vmodel ? page.vmodel.connectedServer : ""
                symbol: "shield"
                iconColor: page.Material.primary
                hoverEnabled: false
                focusPolicy: Qt.NoFocus
            }

            SectionHeader { objectName: "sectionApp"; text: texts.sectionApp; first: true }
            SettingsRow {
                objectName: "languageRow"
                title: texts.language
                subtitle: page.vmodel ? page.vmodel.languageLabel : ""
                chevron: true
                onClicked: { languageSheet.rows = page.vmodel.languageRows(); languageSheet.open() }
            }
            Divider { }
            SettingsRow {
                objectName: "themeRow"
                title: texts.theme
                subtitle: page.themeLabel(page.vmodel ? page.vmodel.themeMode : "system")
                chevron: true
                onClicked: themeSheet.open()
            }
            Divider { }
            SettingsRow {
                objectName: "appLockRow"
                title: texts.privLockCaption
                subtitle: page.vmodel && page.vmodel.appLockOn ? texts.privLockOnHintActive : texts.privLockNote
                chevron: true
                onClicked: page.push("/app-lock")
            }
            Divider { }
            SettingsSwitchRow { objectName: "launchOnBootRow"; title: texts.launchOnBoot; subtitle: texts.launchOnBootDesc
                value: !!page.sw.launchOnBoot; onToggledTo: on => page.vmodel.setSwitch("launchOnBoot", on) }
            SettingsSwitchRow { objectName: "launchMinimizedRow"; title: texts.launchMinimized; subtitle: texts.launchMinimizedDesc
                value: !!page.sw.launchMinimized; onToggledTo: on => page.vmodel.setSwitch("launchMinimized", on) }
            SettingsSwitchRow { objectName: "showTrayRow"; title: texts.trayTitleWindows; subtitle: texts.trayDescWindows
                value: !!page.sw.showTray; onToggledTo: on => page.vmodel.setSwitch("showTray", on) }
            Divider { }
            SettingsSwitchRow { objectName: "floatingButtonRow"; title: texts.floatingButton; subtitle: texts.floatingButtonDescDesktop
                value: !!page.sw.floatingButton; onToggledTo: on => page.vmodel.setSwitch("floatingButton", on) }
            SettingsSwitchRow { objectName: "screenshotButtonRow"; title: texts.qsScreenshotButton; subtitle: texts.qsScreenshotButtonDesc
                value: !!page.sw.screenshotButton; onToggledTo: on => page.vmodel.setSwitch("screenshotButton", on) }
            SettingsSwitchRow { objectName: "photoButtonRow"; title: texts.qsPhotoButton; subtitle: texts.qsPhotoButtonDesc
                value: !!page.sw.photoButton; onToggledTo: on => page.vmodel.setSwitch("photoButton", on) }
            SettingsSwitchRow { objectName: "notesButtonRow"; title: texts.notesButton; subtitle: texts.notesButtonDesc
                value: !!page.sw.notesButton; onToggledTo: on => page.vmodel.setSwitch("notesButton", on) }
            SettingsSwitchRow { objectName: "voiceButtonRow"; title: texts.voiceButton; subtitle: texts.voiceButtonDesc
                value: !!page.sw.voiceButton; onToggledTo: on => page.vmodel.setSwitch("voiceButton", on) }
            SettingsSwitchRow { objectName: "textNoteButtonRow"; title: texts.textNoteButton; subtitle: texts.textNoteButtonDesc
                value: !!page.sw.textNoteButton; onToggledTo: on => page.vmodel.setSwitch("textNoteButton", on) }
            Divider { }
            SettingsRow {
                objectName: "defaultCameraRow"
                title: texts.settingsDefaultCamera
                subtitle: (page.vmodel ? page.vmodel.defaultCameraLabel : "") + "\n" + texts.settingsDefaultCameraDesc
                symbol: "camera"
                chevron: true
                onClicked: {
                    cameraDialog.cameras = page.vmodel.cameraChoices()
                    cameraDialog.current = page.vmodel.defaultCamera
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
                value: !!page.sw.autoUpdate; onToggledTo: on => page.vmodel.setSwitch("autoUpdate", on) }
            SettingsSwitchRow { objectName: "betaChannelRow"; title: texts.betaChannel; subtitle: texts.betaChannelDesc
                value: !!page.sw.betaChannel; onToggledTo: on => page.vmodel.setSwitch("betaChannel", on) }
            Divider { }
            SettingsRow {
                id: batteryRow
                objectName: "batteryRow"
                readonly property string status: page.vmodel ? page.vmodel.batteryState : "loading"
                title: texts.batteryTitle
                subtitle: status === "ok" ? texts.batteryOk : status === "vendor" ? texts.batteryUnknownMiui
                        : status === "off" ? texts.batteryOn : texts.batteryLoading
                symbol: status === "ok" ? "batteryOk" : "battery"
                iconColor: status === "ok" ? Theme.primaryText : status === "vendor" ? Theme.outline : Theme.warning
                chevron: status !== "ok"
                onClicked: if (status !== "ok") page.vmodel.requestBatteryExemption()
                Icon { visible: batteryRow.status === "ok"; name: "check"; color: Theme.primaryText; width: 22; height: 22 }
            }
            ExpandableTile {
                objectName: "oemTile"
                visible: page.vmodel !== null && page.vmodel.oemAggressive
                width: parent.width
                title: page.vmodel && page.vmodel.oemVendor ? texts.oemTitleMiui : texts.oemTitleGeneric
                subtitle: texts.oemSubtitle
                Label { width: parent.width; leftPadding: 16; rightPadding: 16; text: texts.oemBody; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                SettingsRow { title: texts.oemAutostart; onClicked: page.vmodel.openAutostartSettings() }
                SettingsRow { title: texts.oemBatteryPerms; subtitle: texts.oemBatteryPermsSub; onClicked: page.vmodel.openAppDetailsSettings() }
            }

            SectionHeader { objectName: "sectionPaste"; text: texts.sectionPaste }
            SettingsSwitchRow { objectName: "pasteAsFileRow"; title: texts.pasteAsFile; subtitle: texts.pasteAsFileDesc
                value: !!page.sw.pasteAsFile; onToggledTo: on => page.vmodel.setSwitch("pasteAsFile", on) }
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
                    currentIndex: page.vmodel && page.vmodel.pasteImageFormat === "png" ? 1 : 0
                    onActivated: page.vmodel.setPasteFormat("image", currentValue)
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
                    currentIndex: page.vmodel && page.vmodel.pasteTextFormat === "md" ? 1 : 0
                    onActivated: page.vmodel.setPasteFormat("text", currentValue)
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
                value: !!page.sw.killSwitch; onToggledTo: on => page.vmodel.setSwitch("killSwitch", on) }
            SettingsSwitchRow { objectName: "autoConnectRow"; title: texts.autoConnect; subtitle: texts.autoConnectDesc
                value: !!page.sw.autoConnect; onToggledTo: on => page.vmodel.setSwitch("autoConnect", on) }
            SettingsSwitchRow { objectName: "bootVpnRow"; title: texts.bootVpn
                subtitle: page.vmodel && page.vmodel.bootVpnFailed ? texts.bootVpnFailed : texts.bootVpnDesc
                enabled: page.vmodel !== null && page.vmodel.bootVpnUsable
                value: !!page.sw.bootVpn; onToggledTo: on => page.vmodel.setSwitch("bootVpn", on) }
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
                    model: page.vmodel ? page.vmodel.routingControls : null
                    onMessage: text => snackBar.show(text)
                }
            }
            Divider { }
            SettingsSwitchRow { objectName: "ruWideDomainsRow"; title: texts.ruWideDomains; subtitle: texts.ruWideDomainsDesc
                value: !!page.sw.ruWideDomains; onToggledTo: on => page.vmodel.setSwitch("ruWideDomains", on) }
            SettingsRow { objectName: "adBlockRow"; title: texts.adBlock
                subtitle: page.adBlockLabel(page.vmodel ? page.vmodel.adBlockMode : "off"); chevron: true
                onClicked: adBlockSheet.open() }
            SettingsRow { objectName: "serversRow"; title: texts.serversTitle; subtitle: texts.serversDesc; chevron: true
                onClicked: page.push("/servers") }
            SettingsRow {
                objectName: "repairRow"
                title: texts.repairTitle
                subtitle: texts.repairDesc
                enabled: page.vmodel !== null && !page.vmodel.repairBusy
                onClicked: page.vmodel.repair()
                Item {
                    width: 24; height: 24
                    BusyIndicator { anchors.fill: parent; visible: page.vmodel !== null && page.vmodel.repairBusy; running: visible }
                    Icon { anchors.fill: parent; visible: !(page.vmodel !== null && page.vmodel.repairBusy); name: "refresh"; color: page.Material.primary }
                }
            }

            SectionHeader { objectName: "sectionFiles"; text: texts.sectionFiles }
            SettingsSwitchRow { objectName: "remoteAutostartRow"; title: texts.remoteAccessAutoStart; subtitle: texts.remoteAccessAutoStartDesc
                value: !!page.sw.remoteAutostart; onToggledTo: on => page.vmodel.setSwitch("remoteAutostart", on) }
            SettingsSwitchRow { objectName: "showHiddenRow"; title: texts.fbShowHidden; subtitle: texts.fbShowHiddenDesc
                value: !!page.sw.showHidden; onToggledTo: on => page.vmodel.setSwitch("showHidden", on) }
            SettingsRow { objectName: "ignoreRulesRow"; title: texts.fsIgnoreRules; subtitle: texts.fsIgnoreRulesDesc; chevron: true
                onClicked: page.push("/ignore-rules") }
            SettingsRow { objectName: "resetSyncRow"; title: texts.fsResetSync; subtitle: texts.fsResetSyncDesc
                symbol: "restart"; iconColor: page.Material.color(Material.Red)
                onClicked: page.vmodel.resetSync() }

            Item { width: 1; height: 16 }
            SettingsRow {
                objectName: "updateRow"
                title: texts.checkUpdates
                subtitle: {
                    var lines = []
                    if (page.vmodel && page.vmodel.versionName.length > 0) lines.push(texts.updateCurrent(page.vmodel.versionName, page.vmodel.versionCode))
                    if (page.vmodel && page.vmodel.updateStatus.length > 0) lines.push(page.vmodel.updateStatus)
                    return lines.join("\n")
                }
                enabled: page.vmodel !== null && !page.vmodel.checkingUpdate
                onClicked: page.vmodel.checkUpdates()
                Item {
                    width: 24; height: 24
                    BusyIndicator { anchors.fill: parent; visible: page.vmodel !== null && page.vmodel.checkingUpdate; running: visible }
                    Icon { anchors.fill: parent; visible: !(page.vmodel !== null && page.vmodel.checkingUpdate); name: "refresh"; color: page.Material.primary }
                }
            }
            Button {
                id: installButton
                objectName: "installUpdateButton"
                visible: page.vmodel !== null && page.vmodel.offeredVersion.length > 0
                x: 16
                width: parent.width - 32
                highlighted: true
                text: texts.downloadInstall(page.vmodel ? page.vmodel.offeredVersion : "")
                onClicked: page.vmodel.installUpdate()
                onVisibleChanged: if (visible) forceActiveFocus()
            }
            SettingsRow { objectName: "logsRow"; title: texts.miscLogsTitle; subtitle: texts.logsDesc; chevron: true
                onClicked: page.push("/logs") }
            Divider { }
            SettingsRow { objectName: "websiteRow"; title: texts.settingsWebsite; subtitle: page.vmodel ? page.vmodel.websiteHost : ""
                onClicked: page.vmodel.openSite("") }
            Divider { }
            SettingsRow { objectName: "aboutRow"; title: texts.about; onClicked: page.vmodel.requestAbout() }
        }
    }

    ChoiceSheet {
        id: themeSheet
        objectName: "themeSheet"
        title: texts.theme
        current: page.vmodel ? page.vmodel.themeMode : "system"
        rows: [
            { value: "system", label: texts.themeSystem },
            { value: "light", label: texts.themeLight },
            { value: "dark", label: texts.themeDark }
        ]
        onAnswered: value => page.vmodel.chooseTheme(value)
    }
    ChoiceSheet {
        id: adBlockSheet
        objectName: "adBlockSheet"
        title: texts.adBlock
        note: texts.adBlockSheetDesc
        current: page.vmodel ? page.vmodel.adBlockMode : "off"
        rows: page.adBlockRows
        onAnswered: value => page.vmodel.chooseAdBlock(value)
    }
    ChoiceSheet {
        id: languageSheet
        objectName: "languageSheet"
        title: texts.language
        current: {
            for (var i = 0; i < rows.length; ++i) if (rows[i].selected) return rows[i].value
            return undefined
        }
        onAnswered: value => page.vmodel.chooseLanguage(value)
    }
    CameraDialog {
        id: cameraDialog
        onAnswered: name => page.vmodel.chooseCamera(name)
    }
    HowItWorksDialog { id: help }
    AboutDialog {
        id: about
        onLinkActivated: path => page.vmodel.openSite(path)
    }

    SnackBar {
        id: snackBar
        objectName: "settingsSnackBar"
    }
}
