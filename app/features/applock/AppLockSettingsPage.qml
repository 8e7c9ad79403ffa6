// The lock settings page ("/app-lock") over AppLockSettingsModel: the PIN
// switch, and with a PIN: changing it, the idle timeout, the system
// authenticator's switch (only where it can be used) and "Lock now".
//   AppLockSettingsPage { settings: appLockSettings }
// As the route's page it takes the view's "appLockSettings" itself.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Page {
    id: root
    objectName: "appLockSettingsPage"

    property var settings: typeof appLockSettings !== "undefined" ? appLockSettings : null

    title: texts.privLockCaption
    // Transparent like every page: the background behind the pages shows.
    background: null
    Component.onCompleted: settings.pageShown()

    Connections {
        target: root.settings
        function onMessage(text) { snackBar.show(text) }
    }

    header: AppBar {
        title: root.title
        titleObjectName: "appLockSettingsTitle"
        canGoBack: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
        onBack: appRouter.pop()
    }

    component Divider: Rectangle {
        Layout.fillWidth: true
        Layout.leftMargin: 16
        Layout.rightMargin: 16
        implicitHeight: 1
        color: root.Material.dividerColor
    }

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
                checked: root.settings.hasPin
                enabled: !root.settings.busy
                // Not drawn (the content below is), but it puts the switch
                // at the row's end and names the row for accessibility.
                text: texts.privLockOn
                contentItem: RowLayout {
                    TwoLines {
                        objectName: "appLockSwitchText"
                        Layout.fillWidth: true
                        Layout.rightMargin: lockSwitch.indicator.width + lockSwitch.spacing
                        title: texts.privLockOn
                        subtitle: root.settings.hasPin ? texts.privLockOnHintActive : texts.privLockNote
                    }
                }
                onToggled: {
                    root.settings.switchLock(checked)
                    checked = Qt.binding(() => root.settings.hasPin)
                }
            }

            Divider { visible: root.settings.hasPin }
            ItemDelegate {
                objectName: "appLockChangePin"
                Layout.fillWidth: true
                visible: root.settings.hasPin
                enabled: !root.settings.busy
                onClicked: root.settings.changePin()
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "key" }
                    TwoLines {
                        Layout.fillWidth: true
                        title: texts.privPinChange
                    }
                    RowIcon { name: "chevronRight" }
                }
            }

            Divider { visible: root.settings.hasPin }
            RowLayout {
                objectName: "appLockTimeoutRow"
                Layout.fillWidth: true
                Layout.leftMargin: 16
                Layout.rightMargin: 8
                Layout.topMargin: 4
                Layout.bottomMargin: 4
                visible: root.settings.hasPin
                spacing: 8
                TwoLines {
                    objectName: "appLockTimeoutText"
                    Layout.fillWidth: true
                    title: texts.privTimeout
                    subtitle: root.settings.timeoutLabel
                }
                ComboBox {
                    id: timeoutChoice
                    objectName: "appLockTimeout"
                    flat: true
                    enabled: !root.settings.busy
                    textRole: "text"
                    valueRole: "value"
                    model: [
                        { value: 0, text: texts.privTimeoutNever },
                        { value: 1, text: texts.privTimeoutMin(1) },
                        { value: 5, text: texts.privTimeoutMin(5) },
                        { value: 15, text: texts.privTimeoutMin(15) },
                        { value: 60, text: texts.privTimeoutHour }
                    ]
                    currentIndex: indexOfValue(root.settings.timeoutMinutes)
                    Layout.preferredWidth: implicitWidth
                    onActivated: {
                        root.settings.chooseTimeout(currentValue)
                        currentIndex = Qt.binding(() => indexOfValue(root.settings.timeoutMinutes))
                    }
                }
            }

            Divider { visible: root.settings.hasPin && root.settings.biometricsAvailable }
            SwitchDelegate {
                id: biometricsSwitch
                objectName: "appLockBiometricsSwitch"
                Layout.fillWidth: true
                visible: root.settings.hasPin && root.settings.biometricsAvailable
                enabled: !root.settings.busy
                checked: root.settings.biometricsEnabled
                text: texts.lkBiometricsTitle
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "fingerprint" }
                    TwoLines {
                        Layout.fillWidth: true
                        Layout.rightMargin: biometricsSwitch.indicator.width + biometricsSwitch.spacing
                        title: texts.lkBiometricsTitle
                        subtitle: root.settings.biometricsHint
                    }
                }
                onToggled: {
                    root.settings.switchBiometrics(checked)
                    checked = Qt.binding(() => root.settings.biometricsEnabled)
                }
            }

            Divider { visible: root.settings.hasPin }
            ItemDelegate {
                objectName: "appLockLockNow"
                Layout.fillWidth: true
                visible: root.settings.hasPin
                onClicked: root.settings.lockNow()
                contentItem: RowLayout {
                    spacing: 16
                    RowIcon { name: "lock" }
                    TwoLines {
                        Layout.fillWidth: true
                        title: texts.privLockNow
                    }
                }
            }
        }
    }

    SnackBar {
        id: snackBar
        objectName: "appLockSnackBar"
    }
}
