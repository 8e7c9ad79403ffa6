// The confirmation screen ("/confirm-login", "/confirm-contact") over its
// ConfirmLoginViewModel (`viewModel`): "Confirm" (focused) until the user
// taps it (opening a link never confirms by itself), a progress indicator
// while the one confirmation runs, then a green check or an error mark with
// the message, and "Go to «Subscription»" (focused once there is an
// outcome), which opens the account screen in place of this one in every
// state.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Premium

Page {
    id: page
    objectName: "confirmLoginPage"
    // Transparent: the application's background shows through, as on
    // every other page.
    background: null

    required property ConfirmLoginViewModel viewModel
    readonly property var vm: viewModel
    readonly property string status: vm ? vm.status : "pending"

    readonly property bool waitingForTap: status === "pending" && !(vm && vm.started)

    function focusFirst() {
        if (waitingForTap) confirmSend.forceActiveFocus()
        else toAccount.forceActiveFocus()
    }

    Component.onCompleted: {
        viewModel.attach(page)
        focusFirst()
    }
    onStatusChanged: focusFirst()

    header: AppBar {
        title: Texts.familyConfirmLoginTitle
        titleObjectName: "confirmTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(page.width - 2 * Theme.spacingXl, Theme.formWidth)
        spacing: 20

        Button {
            id: confirmSend
            objectName: "confirmSend"
            Layout.alignment: Qt.AlignHCenter
            visible: page.waitingForTap
            text: Texts.familyConfirmAction
            highlighted: true
            onClicked: if (page.vm) page.vm.start()
        }
        BusyIndicator {
            objectName: "confirmProgress"
            Layout.alignment: Qt.AlignHCenter
            visible: page.status === "pending" && !page.waitingForTap
            running: visible
        }
        // A check mark in a green circle, or an exclamation mark in the
        // error colour.
        Rectangle {
            objectName: page.status === "ok" ? "confirmOkIcon" : "confirmErrorIcon"
            Layout.alignment: Qt.AlignHCenter
            visible: page.status !== "pending"
            implicitWidth: 64
            implicitHeight: 64
            radius: 32
            color: page.status === "ok" ? Theme.primary : Theme.error
            PathIcon {
                anchors.centerIn: parent
                width: 40
                height: 40
                // On the error colour, which is light in the dark theme.
                color: page.status === "ok" ? Theme.textOnPrimary : Theme.surface
                strokeWidth: 3
                path: page.status === "ok" ? "M5 12.5l4.5 4.5L19 7.5" : "M12 5v9M12 18v1"
            }
        }
        Label {
            objectName: "confirmMessage"
            Layout.fillWidth: true
            // Empty while the page waits for the tap: no blank row then.
            visible: text !== ""
            text: page.vm ? page.vm.message : ""
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
        }
        Button {
            id: toAccount
            objectName: "confirmToAccount"
            Layout.alignment: Qt.AlignHCenter
            text: Texts.familyGoToSubscription
            highlighted: !page.waitingForTap
            onClicked: Navigator.go("/premium")
        }
    }

    onVisibleChanged: if (visible) focusFirst()
}
