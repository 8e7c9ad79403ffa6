// The settings screen's first rows: the connected server (while connected)
// and the application's section: language, theme, app lock, start and tray,
// the capture buttons, the camera, help, updates and the battery. The
// choices open in the page's sheets and dialogs, which these rows ask for.
//   SettingsAppSection { viewModel: page.viewModel; onThemeRequested: themeSheet.open() }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings

Column {
    id: root

    required property SettingsViewModel viewModel

    signal languageRequested()
    signal themeRequested()
    signal cameraRequested()
    signal helpRequested()

    function themeLabel(mode: string): string {
        return mode === "light" ? Texts.themeLight : mode === "dark" ? Texts.themeDark : Texts.themeSystem
    }

    SettingsRow {
        objectName: "connectedServerRow"
        visible: root.viewModel.connected
        title: Texts.connectedServer
        subtitle: root.viewModel.connectedServer
        symbol: "shield"
        iconColor: root.Material.primary
        hoverEnabled: false
        focusPolicy: Qt.NoFocus
    }

    SectionHeader { objectName: "sectionApp"; text: Texts.sectionApp; first: true }
    SettingsRow {
        objectName: "languageRow"
        title: Texts.language
        subtitle: root.viewModel.languageLabel
        chevron: true
        onClicked: root.languageRequested()
    }
    SettingsDivider { }
    SettingsRow {
        objectName: "themeRow"
        title: Texts.theme
        subtitle: root.themeLabel(root.viewModel.themeMode)
        chevron: true
        onClicked: root.themeRequested()
    }
    SettingsDivider { }
    SettingsRow {
        objectName: "appLockRow"
        title: Texts.privLockCaption
        subtitle: root.viewModel.appLockOn ? Texts.privLockOnHintActive : Texts.privLockNote
        chevron: true
        onClicked: Navigator.push("/app-lock")
    }
    SettingsDivider { }
    SettingsSwitchRow { objectName: "launchOnBootRow"; title: Texts.launchOnBoot; subtitle: Texts.launchOnBootDesc
        setting: root.viewModel.switchNamed("launchOnBoot") }
    SettingsSwitchRow { objectName: "launchMinimizedRow"; title: Texts.launchMinimized; subtitle: Texts.launchMinimizedDesc
        setting: root.viewModel.switchNamed("launchMinimized") }
    SettingsSwitchRow { objectName: "showTrayRow"; title: Texts.trayTitleWindows; subtitle: Texts.trayDescWindows
        setting: root.viewModel.switchNamed("showTray") }
    SettingsDivider { }
    SettingsSwitchRow { objectName: "floatingButtonRow"; title: Texts.floatingButton; subtitle: Texts.floatingButtonDescDesktop
        setting: root.viewModel.switchNamed("floatingButton") }
    SettingsSwitchRow { objectName: "screenshotButtonRow"; title: Texts.qsScreenshotButton; subtitle: Texts.qsScreenshotButtonDesc
        setting: root.viewModel.switchNamed("screenshotButton") }
    SettingsSwitchRow { objectName: "photoButtonRow"; title: Texts.qsPhotoButton; subtitle: Texts.qsPhotoButtonDesc
        setting: root.viewModel.switchNamed("photoButton") }
    SettingsSwitchRow { objectName: "notesButtonRow"; title: Texts.notesButton; subtitle: Texts.notesButtonDesc
        setting: root.viewModel.switchNamed("notesButton") }
    SettingsSwitchRow { objectName: "voiceButtonRow"; title: Texts.voiceButton; subtitle: Texts.voiceButtonDesc
        setting: root.viewModel.switchNamed("voiceButton") }
    SettingsSwitchRow { objectName: "textNoteButtonRow"; title: Texts.textNoteButton; subtitle: Texts.textNoteButtonDesc
        setting: root.viewModel.switchNamed("textNoteButton") }
    SettingsDivider { }
    SettingsRow {
        objectName: "defaultCameraRow"
        title: Texts.settingsDefaultCamera
        subtitle: root.viewModel.defaultCameraLabel + "\n" + Texts.settingsDefaultCameraDesc
        symbol: "camera"
        chevron: true
        onClicked: root.cameraRequested()
    }
    SettingsDivider { }
    SettingsRow {
        objectName: "howItWorksRow"
        title: Texts.helpTitle
        subtitle: Texts.helpButtonsDesc
        chevron: true
        onClicked: root.helpRequested()
    }
    SettingsDivider { }
    SettingsSwitchRow { objectName: "autoUpdateRow"; title: Texts.autoUpdate; subtitle: Texts.autoUpdateDesc
        setting: root.viewModel.switchNamed("autoUpdate") }
    SettingsSwitchRow { objectName: "betaChannelRow"; title: Texts.betaChannel; subtitle: Texts.betaChannelDesc
        setting: root.viewModel.switchNamed("betaChannel") }
    SettingsDivider { }
    SettingsRow {
        id: batteryRow
        objectName: "batteryRow"
        readonly property string status: root.viewModel.batteryState
        title: Texts.batteryTitle
        subtitle: status === "ok" ? Texts.batteryOk : status === "vendor" ? Texts.batteryUnknownMiui
                : status === "off" ? Texts.batteryOn : Texts.batteryLoading
        symbol: status === "ok" ? "batteryOk" : "battery"
        iconColor: status === "ok" ? Theme.primaryText : status === "vendor" ? Theme.outline : Theme.warning
        chevron: status !== "ok"
        onClicked: if (status !== "ok") root.viewModel.requestBatteryExemption()
        Icon { visible: batteryRow.status === "ok"; name: "check"; color: Theme.primaryText; width: 22; height: 22 }
    }
    ExpandableTile {
        objectName: "oemTile"
        visible: root.viewModel.oemAggressive
        width: parent.width
        title: root.viewModel.oemVendor ? Texts.oemTitleMiui : Texts.oemTitleGeneric
        subtitle: Texts.oemSubtitle
        Label { width: parent.width; leftPadding: 16; rightPadding: 16; text: Texts.oemBody; textFormat: Text.PlainText; wrapMode: Text.Wrap }
        SettingsRow { title: Texts.oemAutostart; onClicked: root.viewModel.openAutostartSettings() }
        SettingsRow { title: Texts.oemBatteryPerms; subtitle: Texts.oemBatteryPermsSub; onClicked: root.viewModel.openAppDetailsSettings() }
    }
}
