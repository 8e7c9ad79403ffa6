// A listing's empty space, under its entries: a mouse drag there draws the
// selection band (a touch drag scrolls instead), a right click asks for the
// empty area's menu. Fills the view's content, and at least the view. The
// points go to `viewModel`'s bandStart/bandUpdate/bandEnd in the content's
// coordinates, where the entries report their rectangles; SelectionBand
// (its example) draws what they select.
import QtQuick

MouseArea {
    id: space

    required property Flickable view
    required property var viewModel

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
