// The split-tunnel screen ("/split-tunneling"): the on/off card under the
// title, then either the "off" explanation or the two mode cards, the chosen
// programs and the button that opens the program picker. Everything shown
// comes from the view-model, which changes the stored settings only through
// the split-tunnel holder. Its sections are SplitToggleCard, SplitOffState
// and SplitOnBody.
//   SplitTunnelPage { viewModel: splitTunnelModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.SplitTunnel

Page {
    id: page
    objectName: "splitTunnelPage"

    required property SplitTunnelModel viewModel
    readonly property bool splitOn: viewModel.enabled

    background: null


    header: Column {
        width: page.width
        spacing: 0

        AppBar {
            width: parent.width
            title: Texts.miscSplitTunnelTitle
            canGoBack: Navigator.canGoBack
            onBack: Navigator.pop()
        }

        SplitToggleCard {
            viewModel: page.viewModel
            // The reading width on wide windows, centred.
            width: Math.min(parent.width - 24, Theme.readingWidth)
            x: Math.round((parent.width - width) / 2)
        }
    }

    SplitOffState {
        viewModel: page.viewModel
        visible: !page.splitOn
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 380)
    }

    SplitOnBody {
        viewModel: page.viewModel
        visible: page.splitOn
        // The reading width on wide windows, centred.
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.horizontalCenter: parent.horizontalCenter
        anchors.margins: 12
        width: Math.min(parent.width - 24, Theme.readingWidth)
        onPickerRequested: picker.open()
    }

    AppPickerSheet {
        id: picker
        viewModel: page.viewModel
    }

    ScreenOutlet {
        id: snackBar
        objectName: "splitSnackBar"
        channel: page.viewModel.screen
    }
}
