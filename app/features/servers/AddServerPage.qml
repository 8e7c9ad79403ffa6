// The add screen ("/servers/add"): the manual tab (the server form) and the
// import tab (a pasted share link or WireGuard file text, and the WireGuard
// file picker). It closes once a server is stored.
//   AddServerPage { viewModel: addServerModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Servers

Page {
    id: page
    objectName: "addServerPage"

    required property AddServerModel viewModel
    property alias currentTab: tabs.currentIndex

    background: null

    function close() {
        Navigator.pop()
    }

    Connections {
        target: page.viewModel
        function onFileFailed(detail, detailKey) {
            snackBar.show(Texts.serversFileError(detailKey.length > 0 ? Texts[detailKey] : detail))
        }
    }

    header: ColumnLayout {
        spacing: 0
        ServerAppBar {
            Layout.fillWidth: true
            title: Texts.serversAddTitle
            onBack: page.close()
        }
        TabBar {
            id: tabs
            objectName: "addServerTabs"
            Layout.fillWidth: true
            // On the page's background, like the app bar above it.
            background: Rectangle { color: "transparent" }
            TabButton { objectName: "tabManual"; text: Texts.serversTabManual }
            TabButton { objectName: "tabImport"; text: Texts.serversTabImport }
        }
    }

    StackLayout {
        anchors.fill: parent
        currentIndex: tabs.currentIndex

        ServerForm {
            form: page.viewModel.form
            submitLabel: Texts.premiumSave
        }

        Flickable {
            objectName: "importTab"
            contentHeight: importColumn.implicitHeight + 32
            clip: true
            boundsBehavior: Flickable.StopAtBounds

            ColumnLayout {
                id: importColumn
                // A form's width on wide windows, centred.
                width: Math.min(parent.width - 2 * Theme.spacingL, Theme.formWidth + 120)
                x: Math.round((parent.width - width) / 2)
                y: Theme.spacingL
                spacing: 8

                Label {
                    text: Texts.serversImportLabel
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
                ScrollView {
                    Layout.fillWidth: true
                    // Three to ten lines.
                    Layout.preferredHeight: Math.min(Math.max(importText.implicitHeight, 3 * 22 + 24), 10 * 22 + 24)
                    TextArea {
                        id: importText
                        objectName: "importText"
                        placeholderText: Texts.serversImportHint
                        wrapMode: TextEdit.WrapAnywhere
                        selectByMouse: true
                        background: Rectangle {
                            radius: 4
                            color: "transparent"
                            border.width: importText.activeFocus ? 2 : 1
                            border.color: importError.visible ? page.Material.color(Material.Red)
                                          : importText.activeFocus ? page.Material.accent : page.Material.hintTextColor
                        }
                    }
                }
                Label {
                    id: importError
                    objectName: "importError"
                    visible: text.length > 0
                    Layout.fillWidth: true
                    text: page.viewModel.importError
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.caption
                    color: page.Material.color(Material.Red)
                }
                Button {
                    id: importButton
                    objectName: "importButton"
                    Layout.fillWidth: true
                    highlighted: true
                    onClicked: page.viewModel.importText(importText.text)
                    contentItem: RowLayout {
                        spacing: 8
                        Item { Layout.fillWidth: true }
                        ServerSymbol { name: "plus"; color: Theme.textOnPrimary; implicitWidth: 20; implicitHeight: 20 }
                        Label { text: Texts.serversImportButton; textFormat: Text.PlainText; color: Theme.textOnPrimary; font.weight: Font.Medium }
                        Item { Layout.fillWidth: true }
                    }
                }
                MenuSeparator { Layout.fillWidth: true; Layout.topMargin: 8 }
                Label {
                    text: Texts.serversConfFileLabel
                    textFormat: Text.PlainText
                    font.weight: Font.Medium
                }
                Button {
                    id: confButton
                    objectName: "pickConfButton"
                    Material.background: Qt.rgba(page.Material.accent.r, page.Material.accent.g, page.Material.accent.b, 0.18)
                    onClicked: page.viewModel.pickConfFile()
                    contentItem: RowLayout {
                        spacing: 8
                        ServerSymbol { name: "file"; color: page.Material.foreground; implicitWidth: 20; implicitHeight: 20 }
                        Label { text: Texts.serversPickConf; textFormat: Text.PlainText; font.weight: Font.Medium }
                    }
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "addServerSnackBar"
        channel: page.viewModel.screen
    }
}
