// The pointer on one tile or row: a click (with its modifier keys) taps
// the entry, a long press selects it and then paints the selection across
// the entries the pointer passes over, a right click opens the entry's
// menu. Positions go to the view-model in the coordinates of the listing's
// content, where the tiles report their places.
import QtQuick
import Quillon.FolderBrowser

MouseArea {
    id: area

    required property FolderBrowserModel viewModel
    required property Item contentLayer
    required property Item pageItem
    property string path

    // Right-click: the entry's menu at the pointer (x, y in this item).
    signal menuAsked(real x, real y)

    property bool holding: false
    // A press of a real mouse: the listing does not scroll under it, so a
    // move drags the entry out (the wheel scrolls); a touch still scrolls.
    property bool mousePress: false

    function contentPoint(mouse) {
        return area.mapToItem(area.contentLayer, mouse.x, mouse.y)
    }

    acceptedButtons: Qt.LeftButton | Qt.RightButton
    hoverEnabled: false
    // Once the press is held the listing must not scroll away under it.
    preventStealing: holding || mousePress

    onPressed: mouse => {
        area.mousePress = mouse.source === Qt.MouseEventNotSynthesized
        if (mouse.button === Qt.RightButton)
            area.menuAsked(mouse.x, mouse.y)
    }
    onPressAndHold: mouse => {
        if (mouse.button !== Qt.LeftButton)
            return
        area.holding = true
        area.viewModel.longPressStart(area.contentPoint(mouse))
    }
    onPositionChanged: mouse => {
        if (area.holding)
            area.viewModel.longPressMove(area.contentPoint(mouse))
    }
    onReleased: {
        area.mousePress = false
        if (!area.holding)
            return
        area.holding = false
        area.viewModel.longPressEnd()
    }
    onCanceled: {
        area.mousePress = false
        if (!area.holding)
            return
        area.holding = false
        area.viewModel.longPressEnd()
    }
    onClicked: mouse => {
        if (mouse.button === Qt.LeftButton)
            area.viewModel.entryTap(area.pageItem, area.path, mouse.modifiers)
    }
}
