// The kit's app bar on the server screens: the back button while the router
// has a page to go back to.
//   header: ServerAppBar { title: Texts.serversTitle; onBack: page.close() }
import QtQuick
import Quillon.Ui

AppBar {
    objectName: "serverAppBar"
    canGoBack: Navigator.canGoBack
}
