// The settings screen ("/settings"): every user setting in one list, in
// sections (app, paste, VPN, my folder and remote access), with the theme,
// ad-blocking, language and camera choices, the help and about dialogs,
// the repair and update rows. Texts of outside origin show as plain text.
// The sections are SettingsAppSection, SettingsPasteSection,
// SettingsVpnSection, SettingsFilesSection and SettingsAboutSection; the
// sheets and dialogs they open are the page's.
//   SettingsPage { viewModel: settingsViewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings

Page {
    id: page
    objectName: "settingsPage"

    required property SettingsViewModel viewModel

    background: null

    function push(location) {
        Navigator.push(location)
    }
    function showSnackBar(message) { snackBar.show(message) }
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
                var rows = column.children[i].children
                for (var j = 0; j < rows.length; ++j) {
                    if (rows[j].resync) rows[j].resync()
                }
            }
        }
    }

    header: AppBar {
        title: Texts.settingsTitle
        titleObjectName: "settingsTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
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

            SettingsAppSection {
                width: column.width
                viewModel: page.viewModel
                onLanguageRequested: { languageSheet.rows = page.viewModel.languageRows(); languageSheet.open() }
                onThemeRequested: themeSheet.open()
                onCameraRequested: {
                    cameraDialog.cameras = page.viewModel.cameraChoices()
                    cameraDialog.current = page.viewModel.defaultCamera
                    cameraDialog.open()
                }
                onHelpRequested: help.open()
            }
            SettingsPasteSection { width: column.width; viewModel: page.viewModel }
            SettingsVpnSection {
                width: column.width
                viewModel: page.viewModel
                adBlockLabel: page.adBlockLabel(page.viewModel.adBlockMode)
                onAdBlockRequested: adBlockSheet.open()
                onMessage: text => snackBar.show(text)
            }
            SettingsFilesSection { width: column.width; viewModel: page.viewModel }
            SettingsAboutSection { width: column.width; viewModel: page.viewModel }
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

    ScreenOutlet {
        id: snackBar
        objectName: "settingsSnackBar"
        channel: page.viewModel.screen
    }
}
