// The kit's app bar on the routing screens: the back button while the
// router has a page to go back to.
//   header: RoutingAppBar { title: texts.routingTitle; onBack: appRouter.pop() }
import QtQuick
import Quillon.Ui

AppBar {
    objectName: "routingAppBar"
    canGoBack: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
}
