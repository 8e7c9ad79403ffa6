// The account screen ("/premium") over its PremiumViewModel (`viewModel`):
// the active slot's account with its credentials and devices, the ways to
// get an account when it has none, or the load failure with a retry. Pull
// down to reload. Every action but copying is disabled while a flow runs;
// actions the model does not offer are shown disabled.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Premium

Page {
    id: page
    objectName: "premiumPage"
    // Transparent: the application's background shows through, as on
    // every other page.
    background: null

    required property PremiumViewModel viewModel
    readonly property var vm: viewModel
    readonly property bool busy: vm ? vm.busy : false
    readonly property string view: vm ? vm.view : "loading"

    function showSnackBar(message) { snackBar.show(message) }
    function offered(action) { return vm ? vm.offers(action) : false }

    Component.onCompleted: viewModel.attach(page)

    header: AppBar {
        objectName: "premiumBar"
        title: Texts.premiumTitle
        titleObjectName: "premiumTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    BusyIndicator {
        objectName: "premiumLoading"
        anchors.centerIn: parent
        running: page.view === "loading"
        visible: running
    }

    Flickable {
        id: flick
        objectName: "premiumList"
        anchors.fill: parent
        visible: page.view !== "loading"
        contentWidth: width
        contentHeight: content.implicitHeight + 32
        boundsBehavior: Flickable.DragAndOvershootBounds
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: content
            x: Math.max(16, (flick.width - width) / 2)
            y: 16
            width: Math.min(flick.width - 2 * Theme.spacingL, Theme.readingWidth)
            spacing: 12

            // ---- The account could not be loaded ----
            ColumnLayout {
                objectName: "failedView"
                visible: page.view === "failed"
                Layout.fillWidth: true
                spacing: 12
                Label {
                    objectName: "loadFailedText"
                    Layout.fillWidth: true
                    text: Texts.premiumLoadFailed
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    horizontalAlignment: Text.AlignHCenter
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 12
                    Button {
                        objectName: "retryButton"
                        text: "\u21BB  " + Texts.premiumRetry
                        enabled: !page.busy
                        onClicked: page.vm.refresh()
                    }
                    Button {
                        objectName: "failedLoginButton"
                        text: Texts.premiumLogin
                        highlighted: true
                        enabled: !page.busy && page.offered("login")
                        onClicked: page.vm.loginAsOther()
                    }
                }
                ErrorLine { text: page.vm ? page.vm.errorText : "" }
            }

            // ---- No account on this slot ----
            ColumnLayout {
                objectName: "freeView"
                visible: page.view === "noAccount"
                Layout.fillWidth: true
                spacing: 12
                Pane {
                    objectName: "noAccountCard"
                    Layout.fillWidth: true
                    Material.elevation: 1
                    padding: 16
                    ColumnLayout {
                        anchors.left: parent.left
                        anchors.right: parent.right
                        spacing: 8
                        RowLayout {
                            Layout.fillWidth: true
                            spacing: 8
                            CardButton {
                                objectName: "createAccountButton"
                                Layout.preferredWidth: 1
                                label: Texts.premiumCreateAccount
                                glyph: "+"
                                enabled: !page.busy && page.offered("createAccount")
                                onClicked: page.vm.createAccount()
                            }
                            CardButton {
                                objectName: "signInButton"
                                Layout.preferredWidth: 1
                                label: Texts.premiumLoginOrCodeShort
                                glyph: "\u2192"
                                highlighted: true
                                enabled: !page.busy && page.offered("login")
                                onClicked: page.vm.promptLink()
                            }
                        }
                        CardButton {
                            objectName: "qrSignInButton"
                            Layout.fillWidth: true
                            label: Texts.qrLinkTitleSignIn
                            qrGlyph: true
                            enabled: !page.busy && page.offered("qrSignIn")
                            onClicked: page.vm.openQrLink("signIn")
                        }
                    }
                }
                Label {
                    objectName: "deviceIdLine"
                    visible: page.vm !== null && page.vm.deviceId >= 0
                    text: page.vm && page.vm.deviceId >= 0 ? Texts.premiumDeviceId(page.vm.deviceId) : ""
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.caption
                    color: page.Material.secondaryTextColor
                }
                ErrorLine { text: page.vm ? page.vm.errorText : "" }
            }

            // ---- The account ----
            ColumnLayout {
                objectName: "accountView"
                visible: page.view === "account"
                Layout.fillWidth: true
                spacing: 12
                AccountCredsCard {
                    objectName: "credsCard"
                    Layout.fillWidth: true
                    login: page.vm ? page.vm.login : ""
                    contactEmail: page.vm ? page.vm.contactEmail : ""
                    storedPassword: page.vm ? page.vm.storedPassword : ""
                    accountHasPassword: page.vm ? page.vm.accountHasPassword : false
                    busy: page.busy
                    offers: page.offered
                    onCopyRequested: value => page.vm.copy(value)
                    onShowQrRequested: page.vm.showLoginQr()
                    onSetEmailRequested: page.vm.setEmail()
                    onEmailCredentialsRequested: page.vm.emailCredentials()
                    onAddDeviceRequested: page.vm.openQrLink("addDevice")
                    onCabinetRequested: page.vm.openCabinet()
                }
                Label {
                    objectName: "devicesHeader"
                    Layout.topMargin: 8
                    text: Texts.premiumDevicesCount(page.vm ? page.vm.devices.length : 0)
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyLarge
                    font.weight: Font.Medium
                }
                Repeater {
                    objectName: "deviceTiles"
                    model: page.vm ? page.vm.devices : []
                    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                    // qmllint disable unqualified
                    delegate: DeviceTile {
                        id: entry
                        required property var modelData
                        required property int index
                        objectName: "deviceTile" + entry.index
                        Layout.fillWidth: true
                        device: entry.modelData
                        busy: page.busy
                        offers: page.offered
                        onRenameRequested: page.vm.renameDevice(entry.modelData.deviceId)
                        onDeleteRequested: page.vm.deleteDevice(entry.modelData.deviceId)
                    }
                    // qmllint enable unqualified
                }
                ErrorLine { text: page.vm ? page.vm.errorText : "" }
                Button {
                    objectName: "logoutButton"
                    Layout.alignment: Qt.AlignHCenter
                    text: "\u238B  " + Texts.premiumLogoutFull
                    enabled: !page.busy && page.offered("logout")
                    onClicked: page.vm.logout()
                }
                Button {
                    objectName: "deleteAccountButton"
                    Layout.alignment: Qt.AlignHCenter
                    flat: true
                    text: Texts.premiumDeleteAccount
                    Material.foreground: Material.color(Material.Red)
                    enabled: !page.busy && page.offered("deleteAccount")
                    onClicked: page.vm.deleteAccount()
                }
            }
        }
    }

    PullToRefresh {
        objectName: "premiumPull"
        flickable: flick
        refreshing: page.vm ? page.vm.refreshing : false
        onRefresh: page.vm.refresh()
    }

    SnackBar { id: snackBar; objectName: "premiumSnackBar" }
}
