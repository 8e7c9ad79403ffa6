// The listing's empty space, under the tiles: a mouse drag there draws the
// selection band (a touch drag scrolls instead), a right click asks for the
// empty area's menu. Fills the view's content, and at least the view.
import QtQuick
import Quillon.FolderBrowser

MouseArea {
    id: space

    required property Flickable view
    required property FolderBrowserModel viewModel

    signal pressedHere()
    signal menuAsked(real x, real y)

    function point(mouse) {
        return space.mapToItem(space.view.contentItem, mouse.x, mouse.y)
    }

    x: 0
    y: view.originY
    z: -1
    width: view.width
    height: Math.max(view.contentHeight, view.height)
    acceptedButtons: Qt.LeftButton | Qt.RightButton
    // The band keeps the pointer; the listing does not scroll under it.
    preventStealing: true

    onPressed: mouse => {
        space.pressedHere()
        if (mouse.button === Qt.RightButton) {
            space.menuAsked(mouse.x, mouse.y)
            return
        }
        if (!space.viewModel.bandStart(space.point(mouse), mouse.source === Qt.MouseEventNotSynthesized))
            mouse.accepted = false
    }
    onPositionChanged: mouse => space.viewModel.bandUpdate(space.point(mouse))
    onReleased: space.viewModel.bandEnd()
    onCanceled: space.viewModel.bandEnd()
}
