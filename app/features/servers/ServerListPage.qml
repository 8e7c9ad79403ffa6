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

Page {
    id: page
    objectName: "serverListPage"

    required property ServerListModel viewModel
    readonly property color domesticColor: Theme.domestic
    readonly property color foreignColor: Material.primary

    background: null

    function confirmDelete(id, name) {
        deleteDialog.serverId = id
        deleteDialog.title = Texts.serversDeleteConfirm(name)
        deleteDialog.open()
    }

    header: ServerAppBar {
        title: Texts.serversTitle
        onBack: Navigator.pop()
    }

    EmptyState {
        objectName: "serversEmptyState"
        visible: page.viewModel.empty
        anchors.centerIn: parent
        icon: "add"
        title: Texts.serversEmpty
        titleObjectName: "serversEmptyTitle"
        hint: Texts.serversEmptyHint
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

        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: Item {
            id: row
            required property var model
            width: ListView.view.width
            height: row.model.kind === "server" ? tile.height : header.height
            readonly property color sectionColor: row.model.section === "domestic" ? page.domesticColor : page.foreignColor

            // A section's title with its count, or a group's name.
            RowLayout {
                id: header
                visible: row.model.kind !== "server"
                width: parent.width
                height: row.model.kind === "section" ? 48 : 36
                spacing: 8
                ServerSymbol {
                    visible: row.model.kind === "group"
                    Layout.leftMargin: 24
                    implicitWidth: 18
                    implicitHeight: 18
                    name: "indent"
                    color: Theme.foregroundMuted
                }
                Label {
                    objectName: row.model.kind === "section" ? "sectionTitle_" + row.model.section : "groupTitle_" + row.model.group
                    Layout.leftMargin: row.model.kind === "section" ? 16 : 0
                    text: row.model.kind === "section"
                          ? (row.model.section === "domestic" ? Texts.serversRussianSection : Texts.serversForeignSection)
                          : row.model.group
                    textFormat: Text.PlainText
                    font.weight: row.model.kind === "section" ? Font.Bold : Font.Medium
                    color: row.model.kind === "section" ? row.sectionColor : page.Material.foreground
                }
                Rectangle {
                    visible: row.model.kind === "section"
                    radius: 9
                    implicitHeight: 18
                    implicitWidth: Math.max(18, countLabel.implicitWidth + 10)
                    color: Qt.rgba(row.sectionColor.r, row.sectionColor.g, row.sectionColor.b, 0.16)
                    Label {
                        id: countLabel
                        anchors.centerIn: parent
                        text: row.model.count
                        font.pixelSize: Theme.captionSmall
                        font.weight: Font.Bold
                        color: row.sectionColor
                    }
                }
                Label {
                    visible: row.model.kind === "group"
                    text: "(" + row.model.count + ")"
                    color: Theme.foregroundMuted
                }
                Item { Layout.fillWidth: true }
            }

            ItemDelegate {
                id: tile
                objectName: "serverRow_" + row.model.serverId
                visible: row.model.kind === "server"
                width: parent.width
                height: 60
                padding: 0
                leftPadding: 16
                rightPadding: 4
                onClicked: page.viewModel.open(row.model.serverId)

                contentItem: RowLayout {
                    spacing: 16
                    ServerSymbol {
                        objectName: "serverSymbol_" + row.model.serverId
                        implicitWidth: 24
                        implicitHeight: 24
                        name: row.model.symbol
                        color: row.sectionColor
                    }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            Layout.fillWidth: true
                            text: row.model.name
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "serverSubtitle_" + row.model.serverId
                            Layout.fillWidth: true
                            text: row.model.managed ? Texts.serversPreset
                                                : row.model.detail + (row.model.own ? " • " + Texts.navMyServer : "")
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            font.pixelSize: Theme.caption
                            color: Theme.foregroundMuted
                        }
                    }
                    ServerSymbol {
                        objectName: "serverPlay_" + row.model.serverId
                        visible: row.model.managed
                        Layout.rightMargin: 12
                        implicitWidth: 24
                        implicitHeight: 24
                        name: "play"
                        color: row.sectionColor
                    }
                    ToolButton {
                        objectName: "serverMenuButton_" + row.model.serverId
                        visible: !row.model.managed
                        ToolTip.visible: hovered
                        ToolTip.text: Texts.serversActions
                        onClicked: actions.open()
                        contentItem: ServerSymbol { name: "more"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }

                        Menu {
                            id: actions
                            objectName: "serverMenu_" + row.model.serverId
                            y: parent.height
                            MenuItem {
                                objectName: "menuConnect_" + row.model.serverId
                                text: Texts.trayMenuConnect
                                onTriggered: page.viewModel.connectTo(row.model.serverId)
                            }
                            MenuItem {
                                objectName: "menuEdit_" + row.model.serverId
                                text: Texts.serversEdit
                                onTriggered: page.viewModel.edit(row.model.serverId)
                            }
                            MenuItem {
                                objectName: "menuDelete_" + row.model.serverId
                                text: Texts.commonDelete
                                onTriggered: page.confirmDelete(row.model.serverId, row.model.name)
                            }
                        }
                    }
                }
            }
            Rectangle {
                visible: row.model.kind === "server" && row.model.divider
                anchors.bottom: parent.bottom
                x: 56
                width: parent.width - 56 - 16
                height: 1
                color: page.Material.dividerColor
            }
        }
        // qmllint enable unqualified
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
            Label { text: Texts.serversAdd; textFormat: Text.PlainText; font.weight: Font.Medium; color: Theme.textOnPrimary }
        }
        Component.onCompleted: forceActiveFocus()
    }

    ModalDialog {
        id: deleteDialog
        objectName: "deleteServerDialog"
        property string serverId
        cancelText: Texts.commonCancel
        confirmText: Texts.commonDelete
        onAnswered: value => { if (value === true) page.viewModel.remove(serverId) }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "serversSnackBar"
        channel: page.viewModel.screen
    }
}
