// One saved connection's card: a round badge (devices for the own file
// server, a server for the others), the title and the login@address line,
// then the mount and QR buttons and the menu (copy link, share, and for
// saved connections edit and delete), answered by `actions`. A click on
// the card opens the connection's remote folder browser.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Pane {
    id: card
    objectName: "webDavCard_" + position

    // The view-model's map of the connection and its place in the list
    // (which names the card's controls: "webDavMount_0", ...).
    property var connection
    property int position
    readonly property bool own: connection.own

    // What answers the buttons: browse, mount, showQr, copyLink, share,
    // openForm and askDelete, each given the connection (the page).
    property var actions

    padding: Theme.spacingM
    background: Rectangle {
        radius: 12
        color: Theme.surface
        border.color: Theme.tint(Theme.outline, 0.4)
    }

    // Under the buttons, which take their own clicks.
    TapHandler {
        objectName: "webDavBrowse_" + card.position
        onTapped: card.actions.browse(card.connection)
    }

    component CardButton: ToolButton {
        id: button
        property string iconName
        property string tip
        Layout.preferredWidth: 40
        Layout.preferredHeight: 40
        contentItem: Icon {
            name: button.iconName
            color: Theme.foreground
        }
        ToolTip.visible: hovered
        ToolTip.text: tip
        Accessible.name: tip
    }

    contentItem: RowLayout {
        spacing: Theme.spacingM

        Rectangle {
            Layout.preferredWidth: 40
            Layout.preferredHeight: 40
            radius: 20
            color: Theme.secondaryContainer
            Icon {
                anchors.centerIn: parent
                width: 22
                height: 22
                name: card.own ? "devices" : "server"
                color: Theme.secondaryContainerText
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            Label {
                objectName: "webDavCardTitle_" + card.position
                Layout.fillWidth: true
                text: card.connection.title
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.weight: Font.Medium
                color: Theme.foreground
            }
            Label {
                objectName: "webDavCardSubtitle_" + card.position
                Layout.fillWidth: true
                text: card.connection.subtitle
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }
        }

        CardButton {
            objectName: "webDavMount_" + card.position
            iconName: "drive"
            tip: Texts.wcMountAsDrive
            onClicked: card.actions.mount(card.connection)
        }
        CardButton {
            objectName: "webDavQr_" + card.position
            iconName: "qr"
            tip: Texts.wcShareQr
            onClicked: card.actions.showQr(card.connection)
        }
        CardButton {
            id: menuButton
            objectName: "webDavMenuButton_" + card.position
            iconName: "more"
            tip: ""
            onClicked: menu.open()

            Menu {
                id: menu
                objectName: "webDavMenu_" + card.position
                y: menuButton.height
                MenuItem {
                    objectName: "webDavCopy_" + card.position
                    text: Texts.wcCopyLink
                    onTriggered: card.actions.copyLink(card.connection)
                }
                MenuItem {
                    objectName: "webDavShare_" + card.position
                    text: Texts.fbShare
                    onTriggered: card.actions.share(card.connection)
                }
                MenuItem {
                    objectName: "webDavEdit_" + card.position
                    visible: !card.own
                    height: visible ? implicitHeight : 0
                    text: Texts.wcEdit
                    onTriggered: card.actions.openForm(card.connection)
                }
                MenuItem {
                    objectName: "webDavDelete_" + card.position
                    visible: !card.own
                    height: visible ? implicitHeight : 0
                    text: Texts.commonDelete
                    onTriggered: card.actions.askDelete(card.connection)
                }
            }
        }
    }
}
