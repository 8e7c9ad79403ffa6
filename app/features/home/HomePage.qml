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
import Quillon.Accounts

Page {
    id: page
    objectName: "homePage"

    property var viewModel: null
    readonly property bool showsAccountMenu: true
    // The active slot's file-server access block, shown in the remote-folder
    // section while the tunnel is connected; none yet on this platform.
    property url remoteFolderBlock: ""
    readonly property string shownState: viewModel ? viewModel.shownState : "disconnected"
    readonly property color amber: Theme.warning
    readonly property color green: Theme.primaryText
    readonly property color primary: Theme.primary

    background: null

    function showMessage(text) { snackBar.show(text) }
    function labelOf(key, name) { return key !== "" ? texts[key] : name }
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

    Component.onCompleted: if (viewModel) viewModel.attach(page)

    Connections {
        target: page.viewModel
        function onMessageRequested(text) { page.showMessage(text) }
        function onNavigationRequested(location) {
            if (typeof appRouter !== "undefined" && appRouter) appRouter.push(location)
        }
    }

    header: AppBar {
        objectName: "homeAppBar"
        title: "Quillon Link"
        titleObjectName: "homeTitle"
        // The page holds the account switcher among its actions.
        reserveAccountButton: false
        AccountMenuButton {
            objectName: "homeAccountMenu"
            visible: viewModel !== null
            viewModel: typeof accountMenuModel !== "undefined" ? accountMenuModel : null
        }
        ToolButton {
            id: floatingToggle
            objectName: "floatingButtonToggle"
            readonly property bool on: page.viewModel ? page.viewModel.floatingButtonOn : false
            ToolTip.visible: hovered
            ToolTip.text: texts.homeFloatingButtonTooltip
            Accessible.name: texts.homeFloatingButtonTooltip
            onClicked: page.viewModel.toggleFloatingButton()
            contentItem: Item {
                implicitWidth: 24
                implicitHeight: 24
                // Three bubbles: filled in the primary colour while on,
                // outlined while off.
                Repeater {
                    model: [[2.5, 10.5, 8.5], [9.5, 1.5, 12], [12.5, 15, 6.5]]
                    Rectangle {
                        required property var modelData
                        x: modelData[0]
                        y: modelData[1]
                        width: modelData[2]
                        height: modelData[2]
                        radius: width / 2
                        color: floatingToggle.on ? page.primary : "transparent"
                        border.width: floatingToggle.on ? 0 : 1.8
                        border.color: Theme.foreground
                    }
                }
            }
        }
        ToolButton {
            objectName: "homeSettingsButton"
            ToolTip.visible: hovered
            ToolTip.text: texts.settingsTitle
            Accessible.name: texts.settingsTitle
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
            Rectangle {
                objectName: "updateBanner"
                visible: page.viewModel ? page.viewModel.updateShown : false
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                implicitHeight: updateRow.implicitHeight + 12
                radius: 12
                color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.16)
                RowLayout {
                    id: updateRow
                    anchors.fill: parent
                    anchors.leftMargin: 12
                    anchors.rightMargin: 4
                    spacing: 8
                    Icon { name: "download"; color: page.Material.foreground; implicitWidth: 20; implicitHeight: 20 }
                    Label {
                        objectName: "updateText"
                        Layout.fillWidth: true
                        text: page.viewModel ? texts.homeUpdateAvailable(page.viewModel.updateVersion
                                                                  + (page.viewModel.updateBeta ? " (" + texts.betaTag + ")" : ""))
                                      : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                    Button {
                        objectName: "updateButton"
                        flat: true
                        text: texts.homeUpdateButton
                        onClicked: page.viewModel.startUpdate()
                    }
                    ToolButton {
                        objectName: "updateHide"
                        implicitWidth: 36
                        implicitHeight: 36
                        ToolTip.visible: hovered
                        ToolTip.text: texts.homeHide
                        Accessible.name: texts.homeHide
                        onClicked: page.viewModel.hideUpdate()
                        contentItem: Icon { name: "close"; color: page.Material.foreground; implicitWidth: 18; implicitHeight: 18 }
                    }
                }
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
                text: page.viewModel ? texts[page.viewModel.headlineKey] : ""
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
                text: page.viewModel && page.viewModel.accountName !== "" ? texts.homeConnectedAsAccount(page.viewModel.accountName) : ""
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
                text: page.viewModel ? page.viewModel.connectError : ""
            }

            // ---- Service banner ----
            Rectangle {
                objectName: "serviceBanner"
                visible: page.viewModel ? page.viewModel.bannerShown : false
                Layout.alignment: Qt.AlignHCenter
                Layout.fillWidth: true
                Layout.maximumWidth: 360
                Layout.bottomMargin: 20
                implicitHeight: bannerRow.implicitHeight + 24
                radius: 14
                color: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.22)
                readonly property color onContainer: Theme.secondaryContainerText
                RowLayout {
                    id: bannerRow
                    anchors.fill: parent
                    anchors.margins: 12
                    spacing: 10
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "campaign"
                        color: parent.parent.onContainer
                        implicitWidth: 22
                        implicitHeight: 22
                    }
                    Label {
                        objectName: "serviceBannerText"
                        Layout.fillWidth: true
                        text: page.viewModel ? page.viewModel.bannerText : ""
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        color: parent.parent.onContainer
                    }
                }
            }

            // ---- Route and administrator badges ----
            ColumnLayout {
                objectName: "routeBadge"
                visible: page.viewModel ? page.viewModel.routeBadgeShown : false
                Layout.alignment: Qt.AlignHCenter
                spacing: 4
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Icon { name: "globe"; color: page.primary; implicitWidth: 16; implicitHeight: 16 }
                    Label {
                        objectName: "routeInternet"
                        text: page.viewModel ? texts.homeRouteInternet(page.labelOf(page.viewModel.routeInternetKey, page.viewModel.routeInternetName)) : ""
                        textFormat: Text.PlainText
                        color: page.primary
                        font.weight: Font.DemiBold
                    }
                }
                RowLayout {
                    Layout.alignment: Qt.AlignHCenter
                    spacing: 6
                    Icon { name: "lan"; color: page.primary; implicitWidth: 16; implicitHeight: 16 }
                    Label {
                        objectName: "routeHomeNet"
                        text: page.viewModel ? texts.homeRouteHomeNet(page.viewModel.routeHomeNet) : ""
                        textFormat: Text.PlainText
                        color: page.primary
                        font.weight: Font.DemiBold
                    }
                }
            }
            RowLayout {
                objectName: "adminBadge"
                visible: page.viewModel ? page.viewModel.adminBadgeShown : false
                Layout.alignment: Qt.AlignHCenter
                spacing: 6
                Icon { name: "server"; color: page.primary; implicitWidth: 16; implicitHeight: 16 }
                Label {
                    objectName: "adminServer"
                    text: page.viewModel ? texts.homeServerLabel(page.labelOf(page.viewModel.adminServerKey, page.viewModel.adminServerName)) : ""
                    textFormat: Text.PlainText
                    color: page.primary
                    font.weight: Font.DemiBold
                }
            }

            // ---- Connect control and refresh ----
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 8
                spacing: 8

                ColumnLayout {
                    objectName: "connectControl"
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: 4
                    readonly property bool up: page.shownState === "connected" || page.shownState === "paused"
                    readonly property bool busy: page.viewModel ? page.viewModel.busy : false

                    // Connected or paused: a tonal Disconnect.
                    Button {
                        id: disconnectButton
                        objectName: "disconnectButton"
                        visible: parent.up
                        Layout.fillWidth: true
                        implicitHeight: 52
                        focus: visible
                        Material.background: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.18)
                        Material.foreground: Theme.secondaryContainerText
                        Material.elevation: 0
                        onClicked: page.viewModel.disconnectVpn()
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            Icon {
                                name: page.shownState === "paused" ? "pauseCircle" : "power"
                                color: disconnectButton.Material.foreground
                                implicitWidth: 20
                                implicitHeight: 20
                            }
                            Label {
                                text: texts.trayMenuDisconnect
                                textFormat: Text.PlainText
                                font.weight: Font.Medium
                                color: disconnectButton.Material.foreground
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Label {
                        objectName: "pausedNote"
                        visible: page.shownState === "paused"
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        text: texts.homePaused
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmall
                    }

                    // Otherwise a filled Connect (busy: a ring and
                    // "Connecting…"), Cancel while busy, and the hint.
                    Button {
                        id: connectButton
                        objectName: "connectButton"
                        visible: !parent.up
                        Layout.fillWidth: true
                        implicitHeight: 52
                        focus: visible
                        highlighted: true
                        enabled: page.viewModel ? page.viewModel.connectEnabled : false
                        onClicked: page.viewModel.connectVpn()
                        contentItem: RowLayout {
                            spacing: 8
                            Item { Layout.fillWidth: true }
                            BusyIndicator {
                                objectName: "connectRing"
                                visible: connectButton.parent.busy
                                running: visible
                                implicitWidth: 18
                                implicitHeight: 18
                                padding: 0
                                Material.accent: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                            }
                            Icon {
                                visible: !connectButton.parent.busy
                                name: "power"
                                color: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                                implicitWidth: 20
                                implicitHeight: 20
                            }
                            Label {
                                objectName: "connectLabel"
                                text: connectButton.parent.busy ? texts.homeStatusConnecting : texts.trayMenuConnect
                                textFormat: Text.PlainText
                                font.weight: Font.Medium
                                color: connectButton.enabled ? Theme.textOnPrimary : Theme.outline
                            }
                            Item { Layout.fillWidth: true }
                        }
                    }
                    Button {
                        id: cancelButton
                        objectName: "cancelConnectButton"
                        visible: !parent.up && parent.busy
                        Layout.alignment: Qt.AlignHCenter
                        flat: true
                        onClicked: page.viewModel.cancelConnecting()
                        contentItem: RowLayout {
                            spacing: 6
                            Icon { name: "close"; color: page.primary; implicitWidth: 18; implicitHeight: 18 }
                            Label { text: texts.homeCancelConnecting; textFormat: Text.PlainText; color: page.primary; font.weight: Font.Medium }
                        }
                    }
                    Label {
                        objectName: "controlHint"
                        visible: !parent.up && text !== ""
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.caption
                        color: Theme.foregroundMuted
                        textFormat: Text.PlainText
                        text: !page.viewModel ? ""
                              : page.viewModel.controlHint === "addServer" ? texts.homeAddServerHint
                              : page.viewModel.controlHint === "selectServer" ? texts.homeSelectServerAbove : ""
                    }
                }

                Button {
                    id: refreshButton
                    objectName: "refreshButton"
                    visible: page.viewModel ? page.viewModel.refreshShown : false
                    Layout.alignment: Qt.AlignTop
                    implicitHeight: 52
                    enabled: page.viewModel ? !page.viewModel.refreshBusy : false
                    Material.background: Qt.rgba(page.primary.r, page.primary.g, page.primary.b, 0.18)
                    Material.elevation: 0
                    onClicked: page.viewModel.refresh()
                    onPressAndHold: page.viewModel.rotate()
                    contentItem: RowLayout {
                        spacing: 6
                        BusyIndicator {
                            objectName: "refreshRing"
                            visible: page.viewModel ? page.viewModel.refreshBusy : false
                            running: visible
                            implicitWidth: 18
                            implicitHeight: 18
                            padding: 0
                        }
                        Icon {
                            visible: !(page.viewModel && page.viewModel.refreshBusy)
                            name: "refresh"
                            color: page.Material.foreground
                            implicitWidth: 18
                            implicitHeight: 18
                        }
                        Label { text: texts.homeRefresh; textFormat: Text.PlainText; font.weight: Font.Medium }
                    }
                }
            }

            Label {
                objectName: "directExchangeNote"
                Layout.fillWidth: true
                Layout.topMargin: 8
                horizontalAlignment: Text.AlignHCenter
                text: texts.homeDirectExchangeNote
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                font.pixelSize: Theme.caption
                color: Theme.foregroundMuted
            }

            // ---- Remote folder (only while connected) ----
            ColumnLayout {
                objectName: "remoteFolderSection"
                visible: (page.viewModel ? page.viewModel.remoteFolderShown : false) && page.remoteFolderBlock.toString() !== ""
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

    SnackBar {
        id: snackBar
        objectName: "homeSnackBar"
    }
}
