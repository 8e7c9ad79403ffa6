// The WebDAV client screen ("/webdav-client"): one card per saved
// connection (the account's own file server first as "My devices" while it
// is reachable through the relay), or the empty state; the extended add
// button at the bottom. The cards' questions (form, delete, QR) are asked
// here and their answers handed to the view-model.
//   WebDavClientPage { viewModel: webDavClientModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.WebDavClient

Page {
    id: page
    objectName: "webDavClientPage"

    required property WebDavClientModel viewModel

    background: null

    header: AppBar {
        title: Texts.wcTitle
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    function openForm(connection) {
        const form = formComponent.createObject(page, { "connection": connection }) as WebDavConnectionDialog
        form.open()
    }
    function browse(connection) { page.viewModel.browse(page, connection.id) }
    function mount(connection) { page.viewModel.mount(connection.id) }
    function copyLink(connection) { page.viewModel.copyLink(connection.id) }
    function share(connection) { page.viewModel.share(connection.id) }
    function showQr(connection) {
        qr.title = connection.qrTitle
        qr.hint = connection.url
        qr.payload = connection.authUrl
        qr.open()
    }
    function askDelete(connection) {
        deleteAsk.connectionId = connection.id
        deleteAsk.text = Texts.wcDeleteConfirm(connection.name.length > 0 ? connection.name : connection.url)
        deleteAsk.open()
    }

    EmptyState {
        objectName: "webDavEmpty"
        visible: page.viewModel.connections.length === 0
        anchors.centerIn: parent
        icon: "cloud"
        title: Texts.wcEmpty
        hint: Texts.wcEmptyHint
    }

    ListView {
        id: list
        objectName: "webDavList"
        visible: page.viewModel.connections.length > 0
        anchors.fill: parent
        anchors.topMargin: Theme.spacingM
        clip: true
        spacing: 8
        // Room under the last card for the add button.
        bottomMargin: 88
        model: page.viewModel.connections
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: Item {
            id: entry
            required property var modelData
            required property int index
            width: ListView.view.width
            height: card.height

            WebDavConnectionCard {
                id: card
                connection: entry.modelData
                position: entry.index
                width: Math.min(entry.width - 2 * Theme.spacingM, Theme.readingWidth)
                x: Math.round((entry.width - width) / 2)
                // The page answers the card's buttons.
                actions: page
            }
        }
    }

    Button {
        id: addButton
        objectName: "webDavAdd"
        anchors.right: parent.right
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        // Above the snack bar while it shows.
        anchors.bottomMargin: Theme.spacingL + (snackBar.shown ? 64 : 0)
        highlighted: true
        Material.accent: Theme.primary
        Material.elevation: 6
        text: Texts.wcAdd
        icon.width: 0
        leftPadding: 16
        rightPadding: 20
        topPadding: 14
        bottomPadding: 14
        contentItem: Row {
            spacing: 8
            Icon {
                name: "add"
                width: 20
                height: 20
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.surface
            }
            Label {
                text: addButton.text
                anchors.verticalCenter: parent.verticalCenter
                color: Theme.surface
                font.weight: Font.Medium
            }
        }
        onClicked: page.openForm(null)
    }

    Component {
        id: formComponent
        WebDavConnectionDialog {
            onAnswered: value => {
                if (value.id.length > 0)
                    page.viewModel.save(value)
                else
                    page.viewModel.add(value)
            }
            onClosed: destroy()
        }
    }

    ModalDialog {
        id: deleteAsk
        objectName: "webDavDeleteDialog"
        property string connectionId
        cancelText: Texts.commonCancel
        confirmText: Texts.commonDelete
        destructive: true
        onAnswered: value => {
            if (value)
                page.viewModel.remove(deleteAsk.connectionId)
        }
    }

    QrDialog {
        id: qr
    }

    ScreenOutlet {
        id: snackBar
        objectName: "webDavSnackBar"
        channel: page.viewModel.screen
    }
}
