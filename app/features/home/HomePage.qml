// The home screen ("/") over its HomeViewModel (`viewModel`): the app bar
// (title, account switcher, floating VPN button, settings), then, centred
// in a body that scrolls, the update banner, the status cloud and headline,
// the account line, the service banner, the route and administrator badges,
// the connect control with the refresh button, the note on direct
// exchange and the remote-folder section. The page carries its own account
// switcher, so the shell shows none over it (`showsAccountMenu`).
//   HomePage { viewModel: homeViewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Home
import Quillon.Accounts

Page {
    id: page
    objectName: "homePage"

    required property HomeViewModel viewModel
    readonly property bool showsAccountMenu: true
    // The active slot's file-server access block, shown in the remote-folder
    // section while the tunnel is connected; none yet on this platform.
    property url remoteFolderBlock: ""
    readonly property string shownState: viewModel.shownState
    readonly property color amber: Theme.warning
    readonly property color green: Theme.primaryText
    readonly property color primary: Theme.primary

    background: null

    function labelOf(key, name) { return key !== "" ? Texts[key] : name }
    function stateColor(state) {
        switch (state) {
        case "connecting":
        case "paused":
            return amber
        case "connected":
            return green
        case "error":
            return Theme.error
        }
        return Theme.outline
    }

    Component.onCompleted: viewModel.attach(page)

    header: AppBar {
        objectName: "homeAppBar"
        title: "Quillon Link"
        titleObjectName: "homeTitle"
        // The page holds the account switcher among its actions.
        reserveAccountButton: false
        AccountMenuButton {
            objectName: "homeAccountMenu"
            visible: viewModel !== null
            viewModel: AccountMenu.model
        }
        ToolButton {
            id: floatingToggle
            objectName: "floatingButtonToggle"
            readonly property bool on: page.viewModel.floatingButtonOn
            ToolTip.visible: hovered
            ToolTip.text: Texts.homeFloatingButtonTooltip
            Accessible.name: Texts.homeFloatingButtonTooltip
            onClicked: page.viewModel.toggleFloatingButton()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                // Three bubbles: filled in the primary colour while on,
                // outlined while off.
                Repeater {
                    model: [[2.5, 10.5, 8.5], [9.5, 1.5, 12], [12.5, 15, 6.5]]
                    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                    // qmllint disable unqualified
                    Rectangle {
                        id: entry
                        required property var modelData
                        x: entry.modelData[0]
                        y: entry.modelData[1]
                        width: entry.modelData[2]
                        height: entry.modelData[2]
                        radius: width / 2
                        color: floatingToggle.on ? page.primary : "transparent"
                        border.width: floatingToggle.on ? 0 : 1.8
                        border.color: Theme.foreground
                    }
                    // qmllint enable unqualified
                }
            }
        }
        ToolButton {
            objectName: "homeSettingsButton"
            ToolTip.visible: hovered
            ToolTip.text: Texts.settingsTitle
            Accessible.name: Texts.settingsTitle
            onClicked: page.viewModel.openSettings()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                Icon { anchors.fill: parent; name: "settings"; color: Theme.foreground }
            }
        }
    }

    Flickable {
        id: body
        objectName: "homeBody"
        anchors.fill: parent
        contentWidth: width
        contentHeight: Math.max(height, column.implicitHeight + 48)
        // Only when there is something to scroll: a body that fits leaves
        // horizontal drags to the shell's swipe between tabs.
        interactive: contentHeight > height
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(body.width - 32, 440)
            x: (body.width - width) / 2
            y: Math.max(24, (body.contentHeight - implicitHeight) / 2)
            spacing: 12

            // ---- Update banner ----
            HomeUpdateBanner {
                viewModel: page.viewModel
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 360
            }

            // ---- Status ----
            PathIcon {
                objectName: "statusIcon"
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 96
                implicitHeight: 96
                readonly property bool filled: page.shownState === "connected"
                path: filled ? HomeIcons.cloud : HomeIcons.cloudOutline
                color: page.stateColor(page.shownState)
            }
            Label {
                objectName: "statusHeadline"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: Texts[page.viewModel.headlineKey]
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.headline
                font.weight: Font.Medium
            }
            Label {
                objectName: "accountLine"
                visible: text !== ""
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignHCenter
                text: page.viewModel.accountName !== "" ? Texts.homeConnectedAsAccount(page.viewModel.accountName) : ""
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.foregroundMuted
            }

            // ---- Why the last connect failed (stays until the next try) ----
            Banner {
                objectName: "connectErrorBanner"
                visible: text.length > 0
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: Theme.formWidth
                Layout.bottomMargin: Theme.spacingL
                tone: "error"
                text: page.viewModel.connectError
            }

            // ---- Service banner ----
            HomeServiceBanner {
                viewModel: page.viewModel
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                Layout.bottomMargin: 20
            }

            // ---- Route and administrator badges ----
            HomeRouteBadge {
                viewModel: page.viewModel
                Layout.alignment: Qt.AlignHCenter
            }
            RowLayout {
                objectName: "adminBadge"
                visible: page.viewModel.adminBadgeShown
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Icon { name: "server"; color: page.primary; implicitWidth: 16; implicitHeight: 16 }
                Label {
                    objectName: "adminServer"
                    text: Texts.homeServerLabel(page.labelOf(page.viewModel.adminServerKey, page.viewModel.adminServerName))
                    textFormat: Text.PlainText
                    color: page.primary
                    font.weight: Font.DemiBold
                }
            }

            // ---- Connect control and refresh ----
            HomeConnectControl {
                viewModel: page.viewModel
                Layout.fillWidth: true
                Layout.topMargin: 8
            }

            Label {
                objectName: "directExchangeNote"
                Layout.fillWidth: true
                Layout.topMargin: 8
                horizontalAlignment: Text.AlignHCenter
                text: Texts.homeDirectExchangeNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }

            // ---- Remote folder (only while connected) ----
            ColumnLayout {
                objectName: "remoteFolderSection"
                visible: page.viewModel.remoteFolderShown && String(page.remoteFolderBlock) !== ""
                Layout.fillWidth: true
                spacing: 0
                Item { implicitHeight: 8 }
                Rectangle { Layout.fillWidth: true; implicitHeight: 1; color: page.Material.dividerColor }
                Item { implicitHeight: 4 }
                Loader {
                    Layout.fillWidth: true
                    active: parent.visible
                    source: page.remoteFolderBlock
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "homeSnackBar"
        channel: page.viewModel.screen
    }
}
