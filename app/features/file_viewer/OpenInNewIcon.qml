// An "open in new window" mark: a box with an arrow leaving it at the top
// right. Drawn in `color`.
import QtQuick

Canvas {
    id: root
    property color color: "white"
    implicitWidth: 18
    implicitHeight: 18
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const s = Math.min(width, height) / 24
        ctx.reset()
        ctx.scale(s, s)
        ctx.strokeStyle = root.color
        ctx.lineWidth = 2
        ctx.lineCap = "round"
        ctx.lineJoin = "round"
        ctx.beginPath()
        ctx.moveTo(11, 4); ctx.lineTo(5, 4); ctx.lineTo(4, 5); ctx.lineTo(4, 19)
        ctx.lineTo(5, 20); ctx.lineTo(19, 20); ctx.lineTo(20, 19); ctx.lineTo(20, 13)
        ctx.moveTo(14, 4); ctx.lineTo(20, 4); ctx.lineTo(20, 10)
        ctx.moveTo(20, 4); ctx.lineTo(11, 13)
        ctx.stroke()
    }
}
