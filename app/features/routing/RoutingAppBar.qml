// The kit's app bar on the routing screens: the back button while the
// router has a page to go back to.
//   header: RoutingAppBar { title: Texts.routingTitle; onBack: Navigator.pop() }
import QtQuick
import Quillon.Ui

AppBar {
    objectName: "routingAppBar"
    canGoBack: Navigator.canGoBack
}
