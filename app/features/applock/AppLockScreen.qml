// The lock screen (inside AppLockGate): the PIN field with its error, the
// sign-in button and, when the system authenticator can be used, its
// button. Back is refused: the screen is left only by unlocking.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

FocusScope {
    id: root
    objectName: "appLockScreen"

    property var gate
    readonly property color errorColor: Material.color(Material.Red)

    function submit() {
        if (!gate.checkingPin) gate.submitPin(pinField.text)
    }

    Component.onCompleted: {
        gate.lockScreenShown()
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
        Qt.callLater(() => pinField.forceActiveFocus()) // qmllint disable type
    }
    Component.onDestruction: gate.lockScreenGone()

    Connections {
        target: root.gate
        function onPinRejected() {
            pinField.clear()
            pinField.forceActiveFocus()
        }
    }

    Keys.onPressed: event => {
        if (event.key === Qt.Key_Back || (event.key === Qt.Key_Left && (event.modifiers & Qt.AltModifier)))
            event.accepted = true
    }

    Rectangle {
        anchors.fill: parent
        color: root.Material.backgroundColor
    }

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(360, root.width - 48)
        spacing: 12

        Icon {
            objectName: "appLockIcon"
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 64
            Layout.preferredHeight: 64
            name: "lock"
            strokeWidth: 1.6
            color: root.Material.primary
        }
        Label {
            objectName: "appLockTitle"
            Layout.fillWidth: true
            Layout.bottomMargin: 12
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.titleLarge
            text: Texts.lgLocked
        }

        Label {
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: pinField.activeFocus ? root.Material.accent : root.Material.hintTextColor
            text: Texts.lgCodeHint
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 4
            TextField {
                id: pinField
                objectName: "appLockPin"
                Layout.fillWidth: true
                focus: true
                echoMode: TextInput.Password
                passwordCharacter: "\u2022"
                inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase
                Material.accent: root.gate.pinError.length > 0 ? root.errorColor : root.Material.accent
                onAccepted: root.submit()
                onTextChanged: if (root.gate.pinError.length > 0) root.gate.clearPinError()
            }
            ToolButton {
                objectName: "appLockPinSubmit"
                enabled: !root.gate.checkingPin
                focusPolicy: Qt.NoFocus
                ToolTip.visible: hovered
                ToolTip.text: Texts.premiumLogin
                contentItem: Item {
                    implicitWidth: 24
                    implicitHeight: 24
                    Icon {
                        anchors.centerIn: parent
                        width: 24
                        height: 24
                        name: "arrowForward"
                        strokeWidth: 2
                        color: root.Material.foreground
                    }
                }
                onClicked: root.submit()
            }
        }
        Label {
            objectName: "appLockPinError"
            Layout.fillWidth: true
            visible: text.length > 0
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: root.errorColor
            text: root.gate.pinError
        }

        Button {
            objectName: "appLockSignIn"
            Layout.fillWidth: true
            Layout.topMargin: 8
            highlighted: true
            focusPolicy: Qt.NoFocus
            enabled: !root.gate.checkingPin
            text: Texts.premiumLogin
            onClicked: root.submit()
        }

        Button {
            objectName: "appLockBiometrics"
            Layout.alignment: Qt.AlignHCenter
            visible: root.gate.showBiometrics
            enabled: !root.gate.biometricAttemptRunning
            flat: true
            focusPolicy: Qt.NoFocus
            onClicked: root.gate.unlockByBiometrics()
            contentItem: RowLayout {
                spacing: 8
                Item {
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    Icon {
                        anchors.fill: parent
                        visible: !root.gate.biometricAttemptRunning
                        name: "fingerprint"
                        strokeWidth: 1.6
                        color: root.Material.accent
                    }
                    BusyIndicator {
                        objectName: "appLockBiometricsBusy"
                        anchors.centerIn: parent
                        width: 28
                        height: 28
                        visible: root.gate.biometricAttemptRunning
                        running: visible
                    }
                }
                Label {
                    textFormat: Text.PlainText
                    color: root.Material.accent
                    font.capitalization: Font.AllUppercase
                    font.weight: Font.Medium
                    text: Texts.lkBiometricsTitle
                }
            }
        }
    }
}
