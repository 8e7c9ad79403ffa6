// Quick settings ("/quick-settings"): where traffic goes (the quick routing
// controls), the active account's file-server block and capture-button
// switches, the ignore rules and the sync reset, in one scrolling column at most 640 wide.
//   QuickSettingsPage { viewModel: quickSettingsModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Routing
import Quillon.FileServer

Page {
    id: page
    objectName: "quickSettingsPage"

    required property QuickSettingsModel viewModel

    background: null

    Component.onCompleted: viewModel.attach(page)

    header: RoutingAppBar {
        title: Texts.navQuickSettings
        onBack: Navigator.pop()
    }

    Flickable {
        id: scroller
        objectName: "quickSettingsScroll"
        anchors.fill: parent
        contentWidth: width
        contentHeight: body.implicitHeight + 32
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: body
            width: Math.min(scroller.width - 2 * Theme.spacingL, Theme.readingWidth)
            x: (scroller.width - width) / 2
            y: 8
            spacing: 8

            RoutingQuickControls {
                objectName: "quickRoutingControls"
                Layout.fillWidth: true
                Layout.leftMargin: 0
                model: page.viewModel.controls
                onMessage: text => snackBar.show(text)
            }

            MenuSeparator { Layout.fillWidth: true; Layout.topMargin: 8 }

            FileServerContent {
                objectName: "quickFileServerBlock"
                Layout.fillWidth: true
                model: page.viewModel.fileServer as FileServerContentModel
            }

            MenuSeparator { Layout.fillWidth: true; Layout.topMargin: 8 }

            SwitchRow {
                objectName: "qsScreenshotRow"
                Layout.fillWidth: true
                title: Texts.qsScreenshotButton
                description: Texts.qsScreenshotButtonDesc
                switchedOn: page.viewModel.screenshotButton
                onToggled: value => page.viewModel.screenshotButton = value
            }
            SwitchRow {
                objectName: "qsPhotoRow"
                Layout.fillWidth: true
                title: Texts.qsPhotoButton
                description: Texts.qsPhotoButtonDesc
                switchedOn: page.viewModel.photoButton
                onToggled: value => page.viewModel.photoButton = value
            }
            SwitchRow {
                objectName: "qsNotesRow"
                Layout.fillWidth: true
                title: Texts.notesButton
                description: Texts.notesButtonDesc
                switchedOn: page.viewModel.notesButton
                onToggled: value => page.viewModel.notesButton = value
            }
            SwitchRow {
                objectName: "qsVoiceRow"
                Layout.fillWidth: true
                title: Texts.voiceButton
                description: Texts.voiceButtonDesc
                switchedOn: page.viewModel.voiceButton
                onToggled: value => page.viewModel.voiceButton = value
            }
            SwitchRow {
                objectName: "qsTextNoteRow"
                Layout.fillWidth: true
                title: Texts.textNoteButton
                description: Texts.textNoteButtonDesc
                switchedOn: page.viewModel.textNoteButton
                onToggled: value => page.viewModel.textNoteButton = value
            }

            MenuSeparator { Layout.fillWidth: true }

            ItemDelegate {
                objectName: "qsIgnoreRulesRow"
                Layout.fillWidth: true
                leftPadding: 16
                onClicked: page.viewModel.openIgnoreRules()
                contentItem: RowLayout {
                    spacing: 16
                    Icon { name: "rules"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: Texts.fsIgnoreRules; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                        Label {
                            Layout.fillWidth: true
                            text: Texts.fsIgnoreRulesDesc
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.foregroundMuted
                        }
                    }
                    Icon { name: "chevronRight"; color: page.Material.hintTextColor; implicitWidth: 20; implicitHeight: 20 }
                }
            }

            MenuSeparator { Layout.fillWidth: true }

            ItemDelegate {
                objectName: "qsResetSyncRow"
                Layout.fillWidth: true
                leftPadding: 16
                enabled: !page.viewModel.resetting
                onClicked: page.viewModel.resetSync()
                contentItem: RowLayout {
                    spacing: 16
                    Icon {
                        name: "restart"
                        color: page.Material.color(Material.Red)
                        implicitWidth: 24
                        implicitHeight: 24
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label { Layout.fillWidth: true; text: Texts.fsResetSync; textFormat: Text.PlainText; wrapMode: Text.Wrap }
                        Label {
                            Layout.fillWidth: true
                            text: Texts.fsResetSyncDesc
                            textFormat: Text.PlainText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.caption
                            color: Theme.foregroundMuted
                        }
                    }
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "quickSettingsSnackBar"
        channel: page.viewModel.screen
    }
}
