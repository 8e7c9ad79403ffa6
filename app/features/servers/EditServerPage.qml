// The edit screen ("/servers/edit/:id"): "Server not found", the read-only
// preset view of a server the account service supplies, or the server form
// with a delete action that asks first.
//   EditServerPage { viewModel: editServerModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Servers
import Quillon.Servers.Items

Page {
    id: page
    objectName: "editServerPage"

    required property EditServerModel viewModel
    readonly property string shown: viewModel.state

    background: null

    function close() {
        Navigator.pop()
    }

    header: ServerAppBar {
        title: page.shown === "preset" ? page.viewModel.serverName : texts.serversEditTitle
        onBack: page.close()
        ToolButton {
            objectName: "deleteServerButton"
            visible: page.shown === "form"
            ToolTip.visible: hovered
            ToolTip.text: texts.commonDelete
            onClicked: {
                deleteDialog.title = texts.serversDeleteConfirm(page.viewModel.serverName)
                deleteDialog.open()
            }
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon { anchors.fill: parent; name: "delete"; color: Theme.foreground }
            }
        }
    }

    Label {
        objectName: "serverNotFound"
        visible: page.shown === "notFound"
        anchors.centerIn: parent
        text: texts.serversNotFound
        textFormat: Text.PlainText
    }

    ColumnLayout {
        objectName: "presetView"
        visible: page.shown === "preset"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        spacing: 12
        ServerSymbol {
            Layout.alignment: Qt.AlignHCenter
            implicitWidth: 48
            implicitHeight: 48
            name: "lock"
            color: Theme.foregroundMuted
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            text: texts.serversPresetTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSmall
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: texts.serversPresetDesc
            textFormat: Text.PlainText
            color: Theme.foregroundMuted
        }
    }

    Loader {
        objectName: "editFormLoader"
        anchors.fill: parent
        active: page.shown === "form" && page.viewModel.form !== null
        sourceComponent: ServerForm {
            form: page.viewModel.form
            submitLabel: texts.premiumSave
        }
    }

    ModalDialog {
        id: deleteDialog
        objectName: "deleteServerDialog"
        cancelText: texts.commonCancel
        confirmText: texts.commonDelete
        onAnswered: value => { if (value === true) page.viewModel.remove() }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "editServerSnackBar"
        channel: page.viewModel.screen
    }
}
