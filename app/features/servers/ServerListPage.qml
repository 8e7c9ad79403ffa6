// The server list ("/servers"): the foreign section (ungrouped servers,
// then one run per group) and the domestic section, the empty state, and
// the add button. Rows open the edit screen or connect (presets); the menu
// connects, edits or deletes after asking.
//   ServerListPage { viewModel: serverListModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Servers
import Quillon.Servers.Items

Page {
    id: page
    objectName: "serverListPage"

    required property ServerListModel viewModel
    readonly property color domesticColor: Theme.domestic
    readonly property color foreignColor: Material.primary

    background: null

    function confirmDelete(id, name) {
        deleteDialog.serverId = id
        deleteDialog.title = texts.serversDeleteConfirm(name)
        deleteDialog.open()
    }

    header: ServerAppBar {
        title: texts.serversTitle
        onBack: Navigator.pop()
    }

    EmptyState {
        objectName: "serversEmptyState"
        visible: page.viewModel.empty
        anchors.centerIn: parent
        icon: "add"
        title: texts.serversEmpty
        titleObjectName: "serversEmptyTitle"
        hint: texts.serversEmptyHint
    }

    ListView {
        id: list
        objectName: "serverList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        // Rows no wider than the reading width, centred on a wide window.
        width: Math.min(parent.width, Theme.readingWidth)
        visible: !(page.viewModel.empty)
        model: page.viewModel
        clip: true
        // Room below the last row so the add button never hides it.
        bottomMargin: 96
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        delegate: Item {
            id: row
            width: ListView.view.width
            height: model.kind === "server" ? tile.height : header.height
            readonly property color sectionColor: model.section === "domestic" ? page.domesticColor : page.foreignColor

            // A section's title with its count, or a group's name.
            RowLayout {
                id: header
                visible: model.kind !== "server"
                width: parent.width
                height: model.kind === "section" ? 48 : 36
                spacing: 8
                ServerSymbol {
                    visible: model.kind === "group"
                    Layout.leftMargin: 24
                    implicitWidth: 18
                    implicitHeight: 18
                    name: "indent"
                    color: Theme.foregroundMuted
                }
                Label {
                    objectName: model.kind === "section" ? "sectionTitle_" + model.section : "groupTitle_" + model.group
                    Layout.leftMargin: model.kind === "section" ? 16 : 0
                    text: model.kind === "section"
                          ? (model.section === "domestic" ? texts.serversRussianSection : texts.serversForeignSection)
                          : model.group
                    textFormat: Text.PlainText
                    font.weight: model.kind === "section" ? Font.Bold : Font.Medium
                    color: model.kind === "section" ? row.sectionColor : page.Material.foreground
                }
                Rectangle {
                    visible: model.kind === "section"
                    radius: 9
                    implicitHeight: 18
                    implicitWidth: Math.max(18, countLabel.implicitWidth + 10)
                    color: Qt.rgba(row.sectionColor.r, row.sectionColor.g, row.sectionColor.b, 0.16)
                    Label {
                        id: countLabel
                        anchors.centerIn: parent
                        text: model.count
                        font.pixelSize: Theme.captionSmall
                        font.weight: Font.Bold
                        color: row.sectionColor
                    }
                }
                Label {
                    visible: model.kind === "group"
                    text: "(" + model.count + ")"
                    color: Theme.foregroundMuted
                }
                Item { Layout.fillWidth: true }
            }

            ItemDelegate {
                id: tile
                objectName: "serverRow_" + model.serverId
                visible: model.kind === "server"
                width: parent.width
                height: 60
                padding: 0
                leftPadding: 16
                rightPadding: 4
                onClicked: page.viewModel.open(model.serverId)

                contentItem: RowLayout {
                    spacing: 16
                    ServerSymbol {
                        objectName: "serverSymbol_" + model.serverId
                        implicitWidth: 24
                        implicitHeight: 24
                        name: model.symbol
                        color: row.sectionColor
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: model.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "serverSubtitle_" + model.serverId
                            Layout.fillWidth: true
                            text: model.managed ? texts.serversPreset
                                                : model.detail + (model.own ? " • " + texts.navMyServer : "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.foregroundMuted
                        }
                    }
                    ServerSymbol {
                        objectName: "serverPlay_" + model.serverId
                        visible: model.managed
                        Layout.rightMargin: 12
                        implicitWidth: 24
                        implicitHeight: 24
                        name: "play"
                        color: row.sectionColor
                    }
                    ToolButton {
                        objectName: "serverMenuButton_" + model.serverId
                        visible: !model.managed
                        ToolTip.visible: hovered
                        ToolTip.text: texts.serversActions
                        onClicked: actions.open()
                        contentItem: ServerSymbol { name: "more"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }

                        Menu {
                            id: actions
                            objectName: "serverMenu_" + model.serverId
                            y: parent.height
                            MenuItem {
                                objectName: "menuConnect_" + model.serverId
                                text: texts.trayMenuConnect
                                onTriggered: page.viewModel.connectTo(model.serverId)
                            }
                            MenuItem {
                                objectName: "menuEdit_" + model.serverId
                                text: texts.serversEdit
                                onTriggered: page.viewModel.edit(model.serverId)
                            }
                            MenuItem {
                                objectName: "menuDelete_" + model.serverId
                                text: texts.commonDelete
                                onTriggered: page.confirmDelete(model.serverId, model.name)
                            }
                        }
                    }
                }
            }
            Rectangle {
                visible: model.kind === "server" && model.divider
                anchors.bottom: parent.bottom
                x: 56
                width: parent.width - 56 - 16
                height: 1
                color: page.Material.dividerColor
            }
        }
    }

    Button {
        id: addButton
        objectName: "serversAddButton"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: 16
        focus: true
        highlighted: true
        leftPadding: 16
        rightPadding: 20
        height: 56
        onClicked: page.viewModel.add()
        contentItem: RowLayout {
            spacing: 8
            ServerSymbol { name: "plus"; color: Theme.textOnPrimary; implicitWidth: 22; implicitHeight: 22 }
            Label { text: texts.serversAdd; textFormat: Text.PlainText; font.weight: Font.Medium; color: Theme.textOnPrimary }
        }
        Component.onCompleted: forceActiveFocus()
    }

    ModalDialog {
        id: deleteDialog
        objectName: "deleteServerDialog"
        property string serverId
        cancelText: texts.commonCancel
        confirmText: texts.commonDelete
        onAnswered: value => { if (value === true) page.viewModel.remove(serverId) }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "serversSnackBar"
        channel: page.viewModel.screen
    }
}
