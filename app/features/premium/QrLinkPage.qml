// The QR link screen as a full page over a QrLinkViewModel (`screen`): the
// instruction, then the success text, the error text, the code as a QR
// code with its countdown, or a progress indicator while a code is on its
// way; "Show a new code" under a success or an error; and the note that
// this system cannot scan. The first code is asked for when the page
// opens. It closes by itself with a sign-in (answering true), or by Back
// and Escape (answering nothing).
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Popup {
    id: root
    objectName: "qrLinkPage"

    property var screen: null
    readonly property bool showsSuccess: screen !== null && screen.successText.length > 0
    readonly property bool showsError: !showsSuccess && screen !== null && screen.errorText.length > 0
    readonly property bool showsCode: !showsSuccess && !showsError && screen !== null && screen.hasCode

    signal answered(var value)
    function answer(value) {
        answered(value)
        close()
    }

    Connections {
        target: root.screen
        function onFinished() { root.answer(true) }
    }

    parent: Overlay.overlay
    x: 0
    y: 0
    width: parent ? parent.width : 400
    height: parent ? parent.height : 600
    modal: true
    focus: true
    padding: 0
    closePolicy: Popup.CloseOnEscape

    background: Rectangle { color: Theme.surface }

    component Box: Pane {
        id: box
        property alias text: boxText.text
        property color textColor
        Layout.fillWidth: true
        padding: 16
        Material.elevation: 0
        Label {
            id: boxText
            anchors.left: parent.left
            anchors.right: parent.right
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignHCenter
            color: box.textColor
        }
    }

    contentItem: ColumnLayout {
        spacing: 0
        AppBar {
            id: appBar
            Layout.fillWidth: true
            title: root.screen && root.screen.signIn ? Texts.qrLinkTitleSignIn : Texts.qrLinkTitleAddDevice
            titleObjectName: "qrLinkTitle"
            backObjectName: "qrLinkBack"
            canGoBack: true
            reserveAccountButton: false
            onBack: root.close()
        }
        Flickable {
            id: flick
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentWidth: width
            contentHeight: column.implicitHeight + 48
            clip: true
            ScrollBar.vertical: ScrollBar {}

            ColumnLayout {
                id: column
                x: Math.max(16, (flick.width - width) / 2)
                y: 24
                width: Math.min(flick.width - 32, 480)
                spacing: 16

                Label {
                    objectName: "qrLinkHint"
                    Layout.fillWidth: true
                    text: root.screen && root.screen.signIn ? Texts.qrLinkHintShowSignIn : Texts.qrLinkHintShowAddDevice
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                Box {
                    objectName: "qrLinkSuccess"
                    visible: root.showsSuccess
                    text: root.screen ? root.screen.successText : ""
                    textColor: Theme.secondaryContainerText
                    background: Rectangle { color: Theme.secondaryContainer; radius: Theme.radiusL }
                }
                Box {
                    objectName: "qrLinkError"
                    visible: root.showsError
                    text: root.screen ? root.screen.errorText : ""
                    textColor: Theme.errorContainerText
                    background: Rectangle { color: Theme.errorContainer; radius: Theme.radiusL }
                }
                Rectangle {
                    objectName: "qrLinkCodeBox"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.showsCode
                    // A quiet zone of white around the code, which scanners need.
                    implicitWidth: code.width + 32
                    implicitHeight: code.height + 32
                    color: Theme.qrBackground
                    radius: 8
                    QrCode {
                        id: code
                        objectName: "qrLinkCode"
                        anchors.centerIn: parent
                        width: 220
                        height: 220
                        text: root.screen ? root.screen.payload : ""
                    }
                }
                Label {
                    objectName: "qrLinkExpires"
                    Layout.fillWidth: true
                    visible: root.showsCode
                    text: root.screen ? Texts.qrLinkExpiresIn(root.screen.secondsLeft) : ""
                    textFormat: Text.PlainText
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
                BusyIndicator {
                    objectName: "qrLinkProgress"
                    Layout.alignment: Qt.AlignHCenter
                    visible: !root.showsSuccess && !root.showsError && !root.showsCode
                    running: visible
                }
                Button {
                    objectName: "qrLinkNewCode"
                    Layout.alignment: Qt.AlignHCenter
                    visible: root.showsSuccess || root.showsError
                    text: Texts.qrLinkNewCode
                    onClicked: root.screen.newCode()
                }
                Label {
                    objectName: "qrLinkNoCamera"
                    Layout.fillWidth: true
                    text: Texts.qrLinkNoCamera
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                    font.pixelSize: Theme.caption
                    color: Theme.foregroundMuted
                }
            }
        }
    }

    onOpened: {
        appBar.focusBack()
        if (screen) screen.start()
    }
}
