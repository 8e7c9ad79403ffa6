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
        title: page.shown === "preset" ? page.viewModel.serverName : Texts.serversEditTitle
        onBack: page.close()
        ToolButton {
            objectName: "deleteServerButton"
            visible: page.shown === "form"
            ToolTip.visible: hovered
            ToolTip.text: Texts.commonDelete
            onClicked: {
                deleteDialog.title = Texts.serversDeleteConfirm(page.viewModel.serverName)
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
        text: Texts.serversNotFound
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
            text: Texts.serversPresetTitle
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleSmall
            font.weight: Font.Medium
        }
        Label {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            text: Texts.serversPresetDesc
            textFormat: Text.PlainText
            color: Theme.foregroundMuted
        }
    }

    Loader {
        objectName: "editFormLoader"
        anchors.fill: parent
        active: page.shown === "form" && page.viewModel.form !== null
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        sourceComponent: ServerForm {
            form: page.viewModel.form
            submitLabel: Texts.premiumSave
        }
        // qmllint enable unqualified
    }

    ModalDialog {
        id: deleteDialog
        objectName: "deleteServerDialog"
        cancelText: Texts.commonCancel
        confirmText: Texts.commonDelete
        onAnswered: value => { if (value === true) page.viewModel.remove() }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "editServerSnackBar"
        channel: page.viewModel.screen
    }
}
