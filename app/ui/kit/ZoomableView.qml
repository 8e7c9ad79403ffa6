// A pan-and-zoom area for any content (a picture, an SVG drawing): pinch,
// mouse wheel (×1.15 a step about the pointer, 1..8; below 1 back to the
// start), double tap back to the start, drag to pan what reaches past the
// view. `constrained` lays the content out at the view's size; otherwise it
// keeps `contentWidth` × `contentHeight` and overflows. Optional zoom
// slider and an `overlay` under it at the bottom. `multiTouch(active)`
// reports a two-finger zoom starting and ending, so the owner can stop page
// swiping meanwhile. The rules are ZoomController's.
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

    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.NoButton
        // Qt's positive angle is the wheel turned away from the user (up).
        onWheel: wheel => zoom.wheel(wheel.x, wheel.y, -wheel.angleDelta.y)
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

    DragHandler {
        id: drag
        target: null
        enabled: zoom.canPan
        // Panning a zoomed picture, not the pager around it.
        grabPermissions: PointerHandler.CanTakeOverFromItems | PointerHandler.TakeOverForbidden
        property vector2d last: Qt.vector2d(0, 0)
        onActiveChanged: last = Qt.vector2d(0, 0)
        onTranslationChanged: {
            zoom.panBy(translation.x - last.x, translation.y - last.y)
            last = translation
        }
    }

    TapHandler {
        onDoubleTapped: zoom.reset()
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
