// A pan-and-zoom area for any content (a picture, an SVG drawing): pinch,
// mouse wheel (×1.15 a step about the pointer, 1..8; below 1 back to the
// start), double tap back to the start, drag to pan what reaches past the
// view. `constrained` lays the content out at the view's size; otherwise it
// keeps `contentWidth` × `contentHeight` and overflows. Optional zoom
// slider and an `overlay` under it at the bottom. `multiTouch(active)`
// reports a two-finger zoom starting and ending, so the owner can stop page
// swiping meanwhile; `tapped()` a single tap. The rules are ZoomController's.
//   ZoomableView {
//       anchors.fill: parent
//       onMultiTouch: active => pager.pagingLocked = active
//       Image { anchors.fill: parent; source: picture; fillMode: Image.PreserveAspectFit }
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui

Item {
    id: root
    objectName: "zoomableView"

    default property alias content: holder.data
    property bool constrained: true
    property real contentWidth: width
    property real contentHeight: height
    property bool showSlider: false
    property Component overlay: null
    readonly property ZoomController controller: zoom

    signal multiTouch(bool active)
    // One tap that was not the start of a double tap (the owner's pager
    // shows or hides its arrows).
    signal tapped()

    clip: true

    ZoomController {
        id: zoom
        viewWidth: root.width
        viewHeight: root.height
        contentWidth: root.constrained ? root.width : root.contentWidth
        contentHeight: root.constrained ? root.height : root.contentHeight
        onMultiTouchChanged: active => root.multiTouch(active)
    }

    Item {
        id: holder
        objectName: "zoomContent"
        width: zoom.contentWidth
        height: zoom.contentHeight
        transform: Matrix4x4 { matrix: zoom.matrix }
    }

    // The mouse: wheel zoom, panning what reaches past the view, a tap and
    // a double tap. A MouseArea, as the pages' list around the view takes
    // presses from pointer handlers; it takes a drag from here only while
    // there is nothing to pan.
    MouseArea {
        id: mouse
        objectName: "zoomMouse"
        anchors.fill: parent
        preventStealing: zoom.canPan
        property point last
        property bool moved: false
        onWheel: wheel => zoom.wheel(wheel.x, wheel.y, -wheel.angleDelta.y)
        onPressed: m => {
            last = Qt.point(m.x, m.y)
            moved = false
        }
        onPositionChanged: m => {
            if (Math.abs(m.x - last.x) + Math.abs(m.y - last.y) > 2) moved = true
            if (zoom.canPan) zoom.panBy(m.x - last.x, m.y - last.y)
            last = Qt.point(m.x, m.y)
        }
        onClicked: {
            if (!moved) tapTimer.restart()
        }
        onDoubleClicked: {
            tapTimer.stop()
            zoom.reset()
        }
    }

    // A tap is a tap once no second one follows.
    Timer {
        id: tapTimer
        interval: zoom.doubleTapInterval
        onTriggered: root.tapped()
    }

    PinchHandler {
        id: pinch
        target: null
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.TakeOverForbidden
        property real last: 1
        onActiveChanged: {
            last = 1
            zoom.reportPointers(active ? 2 : 0)
        }
        onActiveScaleChanged: {
            zoom.pinchBy(centroid.position.x, centroid.position.y, activeScale / last)
            last = activeScale
        }
    }

    Column {
        objectName: "zoomBottom"
        anchors.bottom: parent.bottom
        anchors.bottomMargin: Theme.spacingS
        anchors.horizontalCenter: parent.horizontalCenter
        spacing: Theme.spacingS
        visible: root.showSlider || root.overlay !== null

        Rectangle {
            objectName: "zoomSliderBar"
            visible: root.showSlider
            anchors.horizontalCenter: parent.horizontalCenter
            width: Math.min(root.width - 2 * Theme.spacingL, 360)
            height: 44
            radius: height / 2
            color: Theme.viewerStrip

            Row {
                anchors.centerIn: parent
                spacing: Theme.spacingXs
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: "zoomOut"
                    color: Theme.viewerForeground
                }
                Slider {
                    id: slider
                    objectName: "zoomSlider"
                    anchors.verticalCenter: parent.verticalCenter
                    width: parent.parent.width - 2 * 20 - 2 * Theme.spacingL
                    from: 1
                    to: 8
                    Material.accent: Theme.viewerLit
                    onMoved: zoom.setSliderScale(value)
                    Binding on value {
                        when: !slider.pressed
                        value: Math.min(8, Math.max(1, zoom.scale))
                    }
                }
                Icon {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 20
                    height: 20
                    name: "zoomIn"
                    color: Theme.viewerForeground
                }
            }
        }

        Loader {
            anchors.horizontalCenter: parent.horizontalCenter
            active: root.overlay !== null
            sourceComponent: root.overlay
        }
    }
}
