// Where traffic goes: the all-traffic picker, the picker for Russian
// traffic, then the Russian applications and sites. The model's messages
// (a failed reconnect after a pick, the lists' outcomes while their sheets
// are closed) reach the page's outlet through its adopted `screen`; the
// count of found applications, worded here, goes out through
// `message(text)` for the page's snack bar.
//   RoutingQuickControls { model: vm.controls; onMessage: text => snackBar.show(text) }
import QtQuick
import Quillon.Ui
import Quillon.Servers

Column {
    id: root
    objectName: "routingQuickControls"

    property var model: null
    readonly property color domesticColor: Theme.domestic

    signal message(string text)

    spacing: 16

    PlaneSection {
        objectName: "allSitesSection"
        title: Texts.routingAllSites
        ServerPicker {
            objectName: "allTrafficPicker"
            width: parent.width
            model: root.model ? root.model.allTraffic : null
        }
    }
    PlaneSection {
        objectName: "ruExceptionSection"
        title: Texts.routingRuException
        // The text shade of the domestic accent, readable in both themes.
        titleColor: Theme.domesticText
        ServerPicker {
            objectName: "ruTrafficPicker"
            width: parent.width
            model: root.model ? root.model.ruTraffic : null
        }
    }
    RuAppsSection {
        model: root.model ? root.model.ruApps : null
        onMessage: text => root.message(text)
    }
    RuSitesSection {
        model: root.model ? root.model.ruSites : null
        onMessage: text => root.message(text)
    }
    // The excluded-applications section shows nothing on the desktop.
}
