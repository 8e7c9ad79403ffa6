// The "My server" page ("/my-server") over MyServerPageModel: the
// introduction, the connect control, the group "Servers to connect to",
// the group "VLESS server on this computer" and the WireGuard section, in
// one scrolling column no wider than the reading width. The groups' open
// flags are stored as they change.
//   MyServerPage { viewModel: myServerPageModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.MyServer

Page {
    id: page
    objectName: "myServerPage"

    required property MyServerPageModel viewModel

    title: Texts.navMyServer
    background: null
    Component.onCompleted: viewModel.refresh()

    header: AppBar {
        title: page.title
        titleObjectName: "myServerTitle"
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
    }

    component Bullet: RowLayout {
        property alias icon: bulletIcon.name
        property alias text: bulletText.text
        Layout.fillWidth: true
        spacing: Theme.spacingS
        Icon {
            id: bulletIcon
            Layout.alignment: Qt.AlignTop
            implicitWidth: 18
            implicitHeight: 18
            color: Theme.primaryText
        }
        Label {
            id: bulletText
            Layout.fillWidth: true
            textFormat: Text.PlainText
            wrapMode: Text.Wrap
            font.pixelSize: Theme.bodySmall
        }
    }

    Flickable {
        id: scroller
        objectName: "myServerScroll"
        anchors.fill: parent
        contentHeight: column.implicitHeight + 2 * Theme.spacingL
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        clip: true
        ScrollBar.vertical: ScrollBar {}

        ColumnLayout {
            id: column
            width: Math.min(scroller.width - 2 * Theme.spacingL, Theme.readingWidth)
            x: Math.round((scroller.width - width) / 2)
            y: Theme.spacingL
            spacing: Theme.spacingM

            MyServerCard {
                objectName: "myServerIntro"
                Layout.fillWidth: true
                RowLayout {
                    Layout.fillWidth: true
                    spacing: Theme.spacingM
                    Icon {
                        Layout.alignment: Qt.AlignTop
                        name: "server"
                        implicitWidth: 28
                        implicitHeight: 28
                        color: Theme.primaryText
                    }
                    Label {
                        Layout.fillWidth: true
                        text: Texts.myServerSubtitle
                        textFormat: Text.PlainText
                        wrapMode: Text.Wrap
                    }
                }
                Bullet { icon: "globe"; text: Texts.myServerCapInternet }
                Bullet { icon: "app"; text: Texts.myServerCapRdp }
                Bullet { icon: "lan"; text: Texts.myServerCapLan }
                Bullet { icon: "split"; text: Texts.myServerExitDirectDesc }
            }

            MyServerConnectControl {
                Layout.fillWidth: true
                viewModel: page.viewModel.connect
            }

            MyServerCard {
                Layout.fillWidth: true
                padding: 0
                ExpandableTile {
                    objectName: "myServerClientGroup"
                    Layout.preferredHeight: childrenRect.height
                    Layout.fillWidth: true
                    title: Texts.myServerClientTitle
                    expanded: page.viewModel.clientOpen
                    onExpandedChanged: page.viewModel.setClientOpen(expanded)
                    MyServerClientCard {
                        width: parent ? parent.width : 0
                        viewModel: page.viewModel.client
                        connectModel: page.viewModel.connect
                        page: page
                    }
                    Item { width: 1; height: Theme.spacingL }
                }
            }

            MyServerCard {
                Layout.fillWidth: true
                padding: 0
                ExpandableTile {
                    objectName: "myServerVlessGroup"
                    Layout.preferredHeight: childrenRect.height
                    Layout.fillWidth: true
                    title: Texts.myServerVlessSection
                    expanded: page.viewModel.vlessOpen
                    onExpandedChanged: page.viewModel.setVlessOpen(expanded)
                    MyServerVlessCards {
                        width: parent ? parent.width : 0
                        viewModel: page.viewModel.vless
                        page: page
                    }
                    Item { width: 1; height: Theme.spacingL }
                }
            }

            MyServerCard {
                Layout.fillWidth: true
                padding: 0
                ExpandableTile {
                    objectName: "myServerWgGroup"
                    Layout.preferredHeight: childrenRect.height
                    Layout.fillWidth: true
                    title: Texts.myServerWgSection
                    expanded: page.viewModel.wgOpen
                    onExpandedChanged: page.viewModel.setWgOpen(expanded)
                    MyServerWgSection {
                        width: parent ? parent.width : 0
                        viewModel: page.viewModel.wireGuard
                        page: page
                    }
                    Item { width: 1; height: Theme.spacingL }
                }
            }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "myServerSnackBar"
        channel: page.viewModel.screen
    }
}
