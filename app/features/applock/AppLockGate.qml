// The gate in front of the application's screens: a progress view while
// the lock loads, the failure view (Retry) after a failed load, the lock
// screen while locked, else `content`, built afresh whenever the lock
// opens. Presses, wheel turns and keys over the content count as activity
// (AppLockGateModel watches the window; nothing is taken from the content).
//   AppLockGate { anchors.fill: parent; gate: appLockGate; content: Component { AppShell { } } }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

FocusScope {
    id: root
    objectName: "appLockGate"

    property var gate
    property Component content

    readonly property var hostWindow: Window.window
    onHostWindowChanged: if (gate) gate.watchWindow(hostWindow)
    Component.onCompleted: if (gate) gate.watchWindow(hostWindow)

    BusyIndicator {
        objectName: "appLockProgress"
        anchors.centerIn: parent
        visible: !root.gate.loaded
        running: visible
    }

    ColumnLayout {
        objectName: "appLockFailure"
        anchors.centerIn: parent
        width: Math.min(360, root.width - 48)
        visible: root.gate.loaded && root.gate.loadFailed
        spacing: 20

        Icon {
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredWidth: 56
            Layout.preferredHeight: 56
            name: "lock"
            strokeWidth: 2
            color: Theme.foregroundMuted
        }
        Label {
            objectName: "appLockFailureText"
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            textFormat: Text.PlainText
            text: Texts.premiumLoadFailed
        }
        Button {
            objectName: "appLockRetry"
            Layout.alignment: Qt.AlignHCenter
            highlighted: true
            enabled: !root.gate.retrying
            text: Texts.premiumRetry
            onClicked: root.gate.retry()
        }
    }

    Loader {
        objectName: "appLockScreenLoader"
        anchors.fill: parent
        active: root.gate.showLockScreen
        focus: active
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        sourceComponent: AppLockScreen { gate: root.gate; focus: true }
        // qmllint enable unqualified
    }

    Loader {
        objectName: "appLockContent"
        anchors.fill: parent
        active: root.gate.showContent
        focus: active
        sourceComponent: root.content
    }
}
