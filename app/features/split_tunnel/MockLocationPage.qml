// The mock-location screen ("/mock-location"): the setup card while the host
// cannot mock a position (this desktop's host never can, and the card says
// so first), the active place with Stop, the place search with its result,
// and the favourite places.
//   MockLocationPage { viewModel: mockLocationModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

Page {
    id: page
    objectName: "mockLocationPage"

    required property MockLocationModel viewModel
    readonly property var favoriteList: viewModel.favorites

    background: null

    function tint(c, alpha) { return Qt.rgba(c.r, c.g, c.b, alpha) }
    function runSearch() { viewModel.search(searchField.text) }

    header: AppBar {
        title: texts.miscMockLocationTitle
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 32
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar { }

        ColumnLayout {
            id: column
            // No wider than the reading width, centred on a wide window.
            width: Math.min(scroller.width - 2 * Theme.spacingL, Theme.readingWidth)
            x: (scroller.width - width) / 2
            y: 8
            spacing: 12

            // ---- Setup card ----
            Pane {
                objectName: "mockSetupCard"
                visible: !page.viewModel.available
                Layout.fillWidth: true
                padding: 16
                background: Rectangle { radius: 14; color: Theme.tertiaryContainer }
                ColumnLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 10
                    Label {
                        objectName: "mockUnavailableHere"
                        Layout.fillWidth: true
                        text: texts.miscMockUnavailableHere
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.weight: Font.Medium
                    }
                    Label {
                        Layout.fillWidth: true
                        text: texts.miscDevSetupNeeded
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.weight: Font.Bold
                    }
                    Label {
                        Layout.fillWidth: true
                        text: texts.miscDevSetupInstructions
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                        font.pixelSize: Theme.bodySmall
                    }
                    Flow {
                        Layout.fillWidth: true
                        spacing: 8
                        Button {
                            objectName: "mockDevSettings"
                            highlighted: true
                            onClicked: page.viewModel.openDevSettings()
                            contentItem: Row {
                                spacing: 8
                                Icon { name: "settings"; color: Theme.textOnPrimary; width: 18; height: 18; anchors.verticalCenter: parent.verticalCenter }
                                Label { text: texts.miscDevSettings; textFormat: Text.PlainText; color: Theme.textOnPrimary; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                            }
                        }
                        Button {
                            objectName: "mockCheckAgain"
                            flat: true
                            enabled: !page.viewModel.checking
                            onClicked: page.viewModel.recheck()
                            background: Rectangle {
                                implicitHeight: 40
                                radius: 20
                                color: "transparent"
                                border.width: 1
                                border.color: page.Material.dividerColor
                            }
                            contentItem: Row {
                                spacing: 8
                                Item {
                                    width: 18
                                    height: 18
                                    anchors.verticalCenter: parent.verticalCenter
                                    Icon { anchors.fill: parent; visible: !(page.viewModel.checking); name: "refresh"; color: page.Material.accent }
                                    BusyIndicator {
                                        objectName: "mockCheckingRing"
                                        anchors.centerIn: parent
                                        width: 20
                                        height: 20
                                        padding: 0
                                        visible: running
                                        running: page.viewModel.checking
                                    }
                                }
                                Label { text: texts.miscCheckAgain; textFormat: Text.PlainText; color: page.Material.accent; font.weight: Font.Medium; anchors.verticalCenter: parent.verticalCenter }
                            }
                        }
                    }
                }
            }

            // ---- Active place ----
            Pane {
                objectName: "mockActiveCard"
                visible: page.viewModel.hasActive
                Layout.fillWidth: true
                padding: 12
                background: Rectangle { radius: 14; color: page.tint(page.Material.primary, 0.16) }
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 12
                    Icon { name: "myLocation"; color: page.Material.primary; implicitWidth: 26; implicitHeight: 26 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "mockActiveTitle"
                            Layout.fillWidth: true
                            text: page.viewModel.hasActive ? texts.miscMockActive(page.viewModel.activeName) : ""
                            textFormat: Text.PlainText
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                        }
                        Label {
                            Layout.fillWidth: true
                            text: page.viewModel.activeCoordinates
                            textFormat: Text.PlainText
                            color: Theme.foregroundMuted
                            font.pixelSize: Theme.bodySmall
                        }
                    }
                    Button {
                        objectName: "mockStop"
                        flat: true
                        onClicked: page.viewModel.stop()
                        background: Rectangle {
                            implicitHeight: 36
                            implicitWidth: 72
                            radius: 18
                            color: page.tint(page.Material.primary, parent.down ? 0.34 : 0.22)
                        }
                        contentItem: Label {
                            text: texts.miscStop
                            textFormat: Text.PlainText
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            color: page.Material.primary
                            font.weight: Font.Medium
                        }
                    }
                }
            }

            // ---- Search ----
            Label {
                Layout.topMargin: 4
                text: texts.miscFindPlace
                textFormat: Text.PlainText
                font.pixelSize: Theme.bodyLarge
                font.weight: Font.Medium
            }
            RowLayout {
                Layout.fillWidth: true
                spacing: 8
                TextField {
                    id: searchField
                    objectName: "mockSearchField"
                    Layout.fillWidth: true
                    placeholderText: texts.miscPlaceSearchHint
                    leftPadding: 40
                    inputMethodHints: Qt.ImhNoPredictiveText
                    onAccepted: page.runSearch()
                    Component.onCompleted: forceActiveFocus()
                    Icon {
                        name: "search"
                        color: Theme.foregroundMuted
                        width: 20
                        height: 20
                        x: 10
                        anchors.verticalCenter: parent.verticalCenter
                    }
                }
                Button {
                    objectName: "mockFind"
                    highlighted: true
                    enabled: !page.viewModel.searching
                    onClicked: page.runSearch()
                    contentItem: Item {
                        implicitWidth: Math.max(findLabel.implicitWidth, 18)
                        implicitHeight: 24
                        Label {
                            id: findLabel
                            anchors.centerIn: parent
                            visible: !(page.viewModel.searching)
                            text: texts.miscFind
                            textFormat: Text.PlainText
                            color: Theme.textOnPrimary
                            font.weight: Font.Medium
                        }
                        BusyIndicator {
                            objectName: "mockSearchingRing"
                            anchors.centerIn: parent
                            width: 22
                            height: 22
                            padding: 0
                            visible: running
                            running: page.viewModel.searching
                        }
                    }
                }
            }

            // ---- Search result ----
            Pane {
                objectName: "mockFoundCard"
                visible: page.viewModel.hasFound
                Layout.fillWidth: true
                padding: 12
                background: Rectangle { radius: 14; color: page.tint(page.Material.foreground, 0.05); border.width: 1; border.color: page.Material.dividerColor }
                RowLayout {
                    anchors.left: parent.left
                    anchors.right: parent.right
                    spacing: 10
                    Icon { name: "place"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
                    ColumnLayout {
                        Layout.fillWidth: true
                        spacing: 2
                        Label {
                            objectName: "mockFoundName"
                            Layout.fillWidth: true
                            text: page.viewModel.foundName
                            textFormat: Text.PlainText
                            font.weight: Font.Medium
                            elide: Text.ElideRight
                        }
                        Label {
                            objectName: "mockFoundCoordinates"
                            Layout.fillWidth: true
                            text: page.viewModel.foundCoordinates
                            textFormat: Text.PlainText
                            color: Theme.foregroundMuted
                            font.pixelSize: Theme.bodySmall
                        }
                    }
                    ToolButton {
                        objectName: "mockAddFavorite"
                        onClicked: page.viewModel.addFoundToFavorites()
                        ToolTip.visible: hovered
                        ToolTip.text: texts.miscAddToFavorites
                        contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 22; height: 22; name: "star"; color: page.Material.foreground } }
                    }
                    Button {
                        objectName: "mockStartFound"
                        highlighted: true
                        text: texts.miscStart
                        onClicked: page.viewModel.startFound()
                    }
                }
            }

            // ---- Favourites ----
            RowLayout {
                Layout.fillWidth: true
                Layout.topMargin: 4
                Label {
                    Layout.fillWidth: true
                    text: texts.miscFavoritePlaces
                    textFormat: Text.PlainText
                    font.pixelSize: Theme.bodyLarge
                    font.weight: Font.Medium
                }
                Label {
                    objectName: "mockFavoriteCount"
                    text: page.favoriteList.length
                    color: Theme.foregroundMuted
                }
            }
            Label {
                objectName: "mockFavoritesEmpty"
                visible: page.favoriteList.length === 0
                Layout.fillWidth: true
                text: texts.miscFavoritesEmpty
                textFormat: Text.PlainText
                wrapMode: Text.Wrap
                color: Theme.foregroundMuted
            }
            Repeater {
                model: page.favoriteList
                delegate: ItemDelegate {
                    objectName: "mockFavorite_" + index
                    Layout.fillWidth: true
                    implicitHeight: 60
                    leftPadding: 12
                    rightPadding: 4
                    onClicked: page.viewModel.startFavorite(index)
                    background: Rectangle {
                        radius: 12
                        color: parent.down ? page.tint(page.Material.foreground, 0.1) : page.tint(page.Material.foreground, 0.04)
                    }
                    contentItem: RowLayout {
                        spacing: 12
                        Icon {
                            objectName: "mockFavoriteGlyph_" + index
                            name: modelData.active ? "myLocation" : "star"
                            color: modelData.active ? page.Material.primary : page.Material.foreground
                            implicitWidth: 24
                            implicitHeight: 24
                        }
                        ColumnLayout {
                            Layout.fillWidth: true
                            spacing: 0
                            Label {
                                Layout.fillWidth: true
                                text: modelData.name
                                textFormat: Text.PlainText
                                elide: Text.ElideRight
                            }
                            Label {
                                Layout.fillWidth: true
                                text: modelData.coordinates
                                textFormat: Text.PlainText
                                color: Theme.foregroundMuted
                                font.pixelSize: Theme.bodySmall
                            }
                        }
                        ToolButton {
                            objectName: "mockRemoveFavorite_" + index
                            onClicked: page.viewModel.removeFavorite(index)
                            contentItem: Item { implicitWidth: 24; implicitHeight: 24; Icon { anchors.centerIn: parent; width: 20; height: 20; name: "delete"; color: page.Material.hintTextColor } }
                        }
                    }
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "mockSnackBar"
        channel: page.viewModel.screen
    }
}
