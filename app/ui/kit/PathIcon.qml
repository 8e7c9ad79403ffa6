// An icon drawn from SVG path data in a 24 × 24 box, filled (or, with
// `strokeWidth` above 0, stroked) in `color`, scaled to the item's size. No
// image plugin and no icon theme needed, so it looks the same everywhere.
//   PathIcon { path: "M6 10h12v11H6z"; color: Material.primary; width: 48; height: 48 }
import QtQuick

Canvas {
    id: root
    objectName: "pathIcon"

    property string path
    property color color: "black"
    // Stroke width in the 24 × 24 box; 0 fills the path.
    property real strokeWidth: 0

    implicitWidth: 24
    implicitHeight: 24
    antialiasing: true

    onPathChanged: requestPaint()
    onColorChanged: requestPaint()
    onStrokeWidthChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        if (root.path.length === 0 || width <= 0 || height <= 0) return
        ctx.scale(width / 24, height / 24)
        ctx.path = root.path
        if (root.strokeWidth > 0) {
            ctx.lineWidth = root.strokeWidth
            ctx.lineCap = "round"
            ctx.lineJoin = "round"
            ctx.strokeStyle = root.color
            ctx.stroke()
        } else {
            ctx.fillStyle = root.color
            ctx.fill()
        }
    }
}
