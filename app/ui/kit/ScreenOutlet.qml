// Where a view-model's `screen` (ScreenChannel) comes out on its page: the
// page's snack bar shows the messages, and going to a place, back or closing
// the page go through `Navigator`. A page puts one in, over everything, and
// may still show its own messages with show():
//   ScreenOutlet { id: snackBar; objectName: "homeSnackBar"; channel: page.viewModel.screen }
// A part's outlet (a sheet's snack bar) sets `holding` while it shows what
// the part asks; otherwise the part's owner's page does.
import QtQuick
import Quillon.Ui

SnackBar {
    id: outlet

    property ScreenChannel channel: null
    property bool holding: false

    onChannelChanged: if (channel) channel.attach(outlet)
    Component.onCompleted: if (channel) channel.attach(outlet)

    Binding {
        target: outlet.channel
        when: outlet.channel !== null
        property: "held"
        value: outlet.holding
        restoreMode: Binding.RestoreNone
    }

    Connections {
        target: outlet.channel
        function onMessageRequested(text) {
            if (!outlet.channel.passesOn) outlet.show(text)
        }
        function onNavigationRequested(location) {
            if (!outlet.channel.passesOn) Navigator.push(location)
        }
        function onBackRequested() {
            if (!outlet.channel.passesOn) Navigator.pop()
        }
        function onCloseRequested() {
            if (!outlet.channel.passesOn) Navigator.pop()
        }
    }
}
