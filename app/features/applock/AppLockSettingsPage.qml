// The lock settings page ("/app-lock") over AppLockSettingsModel: the PIN
// switch, and with a PIN: changing it, the idle timeout, the system
// authenticator's switch (only where it can be used) and "Lock now".
//   AppLockSettingsPage { viewModel: lockSettingsModel }
// As the route's page it gets the view's lock settings model from its
// screen (appLockSettingsScreen), which does not hand it over: the model
// lives as long as the view.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.AppLock

Page {
    id: root
    objectName: "appLockSettingsPage"

    required property AppLockSettingsModel viewModel

    title: Texts.privLockCaption
    // Transparent like every page: the background behind the pages shows.
    background: null
    Component.onCompleted: viewModel.pageShown()

    header: AppBar {
        title: root.title
        titleObjectName: "appLockSettingsTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 1
        color: root.Material.dividerColor
    }
    // qmllint enable unqualified

    component TwoLines: ColumnLayout {
        property alias title: titleLabel.text
        property alias subtitle: subtitleLabel.text
        spacing: 2
        Label {
            id: titleLabel
            Layout.fillWidth: true
            textFormat: Text.PlainText
            font.pixelSize: Theme.bodyLarge
            wrapMode: Text.Wrap
        }
        Label {
            id: subtitleLabel
            objectName: "subtitle"
            Layout.fillWidth: true
            visible: text.length > 0
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            color: Theme.foregroundMuted
        }
    }

    component RowIcon: Icon {
        Layout.preferredWidth: 24
        Layout.preferredHeight: 24
        strokeWidth: 1.8
        color: Theme.foregroundMuted
    }

    Flickable {
        anchors.fill: parent
        contentHeight: rows.implicitHeight + 16
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: rows
            // A reading width on wide windows, centred.
            width: Math.min(parent.width, Theme.readingWidth)
            x: Math.round((parent.width - width) / 2)
            spacing: 0

            SwitchDelegate {
                id: lockSwitch
                objectName: "appLockSwitch"
                Layout.fillWidth: true
                checked: root.viewModel.hasPin
                enabled: !root.viewModel.busy
                // Not drawn (the content below is), but it puts the switch
                // at the row's end and names the row for accessibility.
                text: Texts.privLockOn
                contentItem: RowLayout {
                    TwoLines {
                        objectName: "appLockSwitchText"
                        Layout.fillWidth: true
                        Layout.rightMargin: lockSwitch.indicator.width + lockSwitch.spacing
                        title: Texts.privLockOn
                        subtitle: root.viewModel.hasPin ? Texts.privLockOnHintActive : Texts.privLockNote
                    }
                }
                onToggled: {
                    root.viewModel.switchLock(checked)
                    checked = Qt.binding(() => root.viewModel.hasPin)
                }
            }

            Divider { visible: root.viewModel.hasPin }
            ItemDelegate {
                objectName: "appLockChangePin"
                Layout.fillWidth: true
                visible: root.viewModel.hasPin
                enabled: !root.viewModel.busy
                onClicked: root.viewModel.changePin()
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "key" }
                    TwoLines {
                        Layout.fillWidth: true
                        title: Texts.privPinChange
                    }
                    RowIcon { name: "chevronRight" }
                }
            }

            Divider { visible: root.viewModel.hasPin }
            RowLayout {
                objectName: "appLockTimeoutRow"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                visible: root.viewModel.hasPin
                spacing: 8
                TwoLines {
                    objectName: "appLockTimeoutText"
                    Layout.fillWidth: true
                    title: Texts.privTimeout
                    subtitle: root.viewModel.timeoutLabel
                }
                ComboBox {
                    id: timeoutChoice
                    objectName: "appLockTimeout"
                    flat: true
                    enabled: !root.viewModel.busy
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { value: 0, text: Texts.privTimeoutNever },
                        { value: 1, text: Texts.privTimeoutMin(1) },
                        { value: 5, text: Texts.privTimeoutMin(5) },
                        { value: 15, text: Texts.privTimeoutMin(15) },
                        { value: 60, text: Texts.privTimeoutHour }
                    ]
                    currentIndex: indexOfValue(root.viewModel.timeoutMinutes)
                    Layout.preferredWidth: implicitWidth
                    onActivated: {
                        root.viewModel.chooseTimeout(currentValue)
                        currentIndex = Qt.binding(() => indexOfValue(root.viewModel.timeoutMinutes))
                    }
                }
            }

            Divider { visible: root.viewModel.hasPin && root.viewModel.biometricsAvailable }
            SwitchDelegate {
                id: biometricsSwitch
                objectName: "appLockBiometricsSwitch"
                Layout.fillWidth: true
                visible: root.viewModel.hasPin && root.viewModel.biometricsAvailable
                enabled: !root.viewModel.busy
                checked: root.viewModel.biometricsEnabled
                text: Texts.lkBiometricsTitle
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "fingerprint" }
                    TwoLines {
                        Layout.fillWidth: true
                        Layout.rightMargin: biometricsSwitch.indicator.width + biometricsSwitch.spacing
                        title: Texts.lkBiometricsTitle
                        subtitle: root.viewModel.biometricsHint
                    }
                }
                onToggled: {
                    root.viewModel.switchBiometrics(checked)
                    checked = Qt.binding(() => root.viewModel.biometricsEnabled)
                }
            }

            Divider { visible: root.viewModel.hasPin }
            ItemDelegate {
                objectName: "appLockLockNow"
                Layout.fillWidth: true
                visible: root.viewModel.hasPin
                onClicked: root.viewModel.lockNow()
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "lock" }
                    TwoLines {
                        Layout.fillWidth: true
                        title: Texts.privLockNow
                    }
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "appLockSnackBar"
        channel: root.viewModel.screen
    }
}
