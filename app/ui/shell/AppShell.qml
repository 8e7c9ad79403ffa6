// The frame around every routed page. From 720 px a side rail of tabs (from
// 1100 px extended) with a divider, below that a bottom tab bar, and the
// content where the router shows its pages. In the bottom-bar layout a fast
// horizontal drag over the content moves one tab (ShellModel.swipe); in the
// rail layout Left (when the page does not use it) moves the focus one step
// left inside the content, or to the rail from the content's left edge, and
// Right back to the content, and the rail takes the focus once
// after its first frame. Back (the Back key, Alt+Left, the mouse's back
// button) is taken by the root view, which calls ShellModel.back.
//   AppShell { shell: shellModel; router: appRouter }
import QtQuick
import Quillon.Ui
import Quillon.Shell
import Quillon.Accounts
import Quillon.Tv

FocusScope {
    id: root
    objectName: "appShell"

    property var shell: null
    property var router: null
    // The account switcher's view-model; without one the button is hidden.
    // A page with an app bar of its own that holds the switcher says so
    // with `showsAccountMenu: true`; the shell then shows none over it.
    property var accountMenu: null
    readonly property bool pageShowsAccountMenu: router !== null && router.currentPage !== null
                                                 && router.currentPage.showsAccountMenu === true
    readonly property string layout: shell ? shell.layoutFor(width) : "bottomBar"
    readonly property bool railLayout: layout !== "bottomBar"
    property bool railFocusedOnce: false

    function focusRailOnce() {
        if (!railLayout || railFocusedOnce || width <= 0) return
        railFocusedOnce = true
        // After the first frame of the rail layout; not the keyboard's doing,
        // so no focus ring.
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
        Qt.callLater(function() { // qmllint disable type
            rail.entryReason = Qt.OtherFocusReason
            rail.forceActiveFocus(Qt.OtherFocusReason)
            rail.entryReason = Qt.TabFocusReason
        })
    }
    onRailLayoutChanged: focusRailOnce()
    onWidthChanged: focusRailOnce()
    Component.onCompleted: focusRailOnce()

    NavRail {
        id: rail
        visible: root.railLayout
        anchors { left: parent.left; top: parent.top; bottom: parent.bottom }
        extended: root.layout === "extendedRail"
        destinations: root.shell ? root.shell.destinations : []
        selectedIndex: root.shell ? root.shell.selectedIndex : 0
        onChosen: index => root.shell.select(index)
        Keys.onRightPressed: content.forceActiveFocus(Qt.OtherFocusReason)
    }

    Rectangle {
        id: divider
        objectName: "railDivider"
        visible: root.railLayout
        anchors { left: rail.right; top: parent.top; bottom: parent.bottom }
        width: 1
        color: Theme.outlineVariant
    }

    FocusScope {
        id: content
        objectName: "shellContent"
        focus: true
        clip: true
        anchors {
            left: root.railLayout ? divider.right : parent.left
            right: parent.right
            top: parent.top
            bottom: root.railLayout ? parent.bottom : bar.top
        }

        // Left moves inside the page first; only from its left edge (nothing
        // focusable further left in the content) does the rail take it.
        Keys.onLeftPressed: event => {
            if (root.railLayout) {
                const from = root.Window.activeFocusItem
                if (!from || !TvFocus.moveWithin(from, Qt.Key_Left, content))
                    rail.forceActiveFocus(Qt.OtherFocusReason)
                event.accepted = true
            } else {
                event.accepted = false
            }
        }

        DragHandler {
            id: swipe
            objectName: "swipeHandler"
            target: null
            enabled: !root.railLayout
            yAxis.enabled: false
            // A horizontal drag that starts on a page's control (a button,
            // a vertical list) still moves between tabs.
            grabPermissions: PointerHandler.CanTakeOverFromAnything
            property real lastVelocity: 0
            onCentroidChanged: if (active) lastVelocity = centroid.velocity.x
            onActiveChanged: {
                if (active) {
                    lastVelocity = 0
                } else if (root.shell) {
                    root.shell.swipe(lastVelocity)
                }
            }
        }

        Component.onCompleted: if (root.router) root.router.attach(content)
    }

    Row {
        id: appBarActions
        objectName: "shellAppBarActions"
        z: 2
        anchors { top: content.top; right: content.right; topMargin: 4; rightMargin: 8 }
        visible: root.accountMenu !== null && !root.pageShowsAccountMenu
        AccountMenuButton { viewModel: root.accountMenu }
    }
    // Page app bars keep their actions out of the button's room.
    Binding {
        target: Theme
        property: "appBarEndInset"
        value: appBarActions.visible ? appBarActions.width + 8 : 0
    }

    BottomBar {
        id: bar
        visible: !root.railLayout
        anchors { left: parent.left; right: parent.right; bottom: parent.bottom }
        destinations: root.shell ? root.shell.destinations : []
        selectedIndex: root.shell ? root.shell.selectedIndex : 0
        onChosen: index => root.shell.select(index)
    }
}
