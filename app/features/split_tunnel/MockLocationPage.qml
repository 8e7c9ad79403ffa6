// The mock-location screen ("/mock-location"): the setup card while the host
// cannot mock a position (this desktop's host never can, and the card says
// so first), the active place with Stop, the place search with its result,
// and the favourite places: MockSetupCard, MockActiveCard, MockSearchBar,
// MockFoundCard and MockFavorites.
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

    background: null


    header: AppBar {
        title: Texts.miscMockLocationTitle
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

            MockSetupCard { viewModel: page.viewModel; Layout.fillWidth: true }
            MockActiveCard { viewModel: page.viewModel; Layout.fillWidth: true }
            MockSearchBar { viewModel: page.viewModel; Layout.fillWidth: true }
            MockFoundCard { viewModel: page.viewModel; Layout.fillWidth: true }
            MockFavorites { viewModel: page.viewModel; Layout.fillWidth: true }
        }
    }

    ScreenOutlet {
        id: snackBar
        objectName: "mockSnackBar"
        channel: page.viewModel.screen
    }
}
