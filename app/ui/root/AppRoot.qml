// The application's root view: the theme, the self-heal scope around
// everything shown, the green background behind every page, then (once the
// start-up has finished) the app lock's gate and behind it the
// data-collection notice until it is acknowledged and after it the shell
// with the routed pages; and the window's snack bar. What RootView gives
// it comes through the singletons `RootScope` (this module), `AppLock` and
// `AccountMenu`.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Accounts
import Quillon.AppLock
import Quillon.Root
import Quillon.Shell

Page {
    id: root
    objectName: "appRootView"

    Material.theme: RootScope.themeDark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
    Material.primary: Theme.primary
    // The text scale of the application: 1.05 times the style's 14 px.
    font.pixelSize: Theme.body
    // The kit's theme follows the chosen one (popups read it: they sit in the
    // window's overlay, outside this page's tree).
    Binding { target: Theme; property: "dark"; value: RootScope.themeDark }
    // Menus, sheets and dialogs sit in the window's overlay, outside this
    // page's tree: the overlay carries the theme for all of them.
    Binding {
        target: root.Overlay.overlay ? root.Overlay.overlay.Material : null
        property: "theme"
        value: RootScope.themeDark ? Material.Dark : Material.Light
    }
    // Pages are transparent: the green background shows through them.
    background: null

    function showSnackBar(message, action) { snackBar.show(message, action) }

    UiSelfHealScope {
        objectName: "rootSelfHeal"
        anchors.fill: parent
        reporter: RootScope.errorReporter
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        sourceComponent: Component {
            GreenBackground {
                objectName: "greenBackground"
                dark: RootScope.themeDark

                // Until the start-up has made the session: the product
                // and its version over the background.
                Label {
                    objectName: "productLabel"
                    anchors.centerIn: parent
                    visible: !RootScope.shellReady
                    text: "Quillon Link " + RootScope.productVersion
                    textFormat: Text.PlainText
                    font.pixelSize: 20
                }

                // The lock stands in front of what the user works with; its
                // content is built afresh each time it opens.
                Loader {
                    objectName: "shellLayers"
                    anchors.fill: parent
                    active: RootScope.shellReady
                    focus: true
                    sourceComponent: lockLayer
                }
            }
        }
        // qmllint enable unqualified
    }

    Component {
        id: lockLayer
        AppLockGate {
            gate: AppLock.gate
            focus: true
            content: Component {
                Loader {
                    objectName: "userLayers"
                    focus: true
                    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
                    sourceComponent: RootScope.dataNotice && !RootScope.dataNotice.seen ? noticeLayer : shellLayer // qmllint disable unqualified
                }
            }
        }
    }
    Component {
        id: noticeLayer
        DataNoticePage { model: RootScope.dataNotice; focus: true }
    }
    Component {
        id: shellLayer
        AppShell {
            shell: RootScope.shellModel
            router: RootScope.router
            accountMenu: AccountMenu.model
            focus: true
        }
    }

    SnackBar {
        id: snackBar
        objectName: "appSnackBar"
    }
    // Pages whose message outlives them show it here.
    Binding { target: WindowSnackBar; property: "bar"; value: snackBar }
}
