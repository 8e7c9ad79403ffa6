// A globe struck through: a page that cannot be shown. Drawn in `color`.
import QtQuick

Canvas {
    id: root
    property color color: "white"
    implicitWidth: 96
    implicitHeight: 96
    onColorChanged: requestPaint()
    onPaint: {
        const ctx = getContext("2d")
        const s = Math.min(width, height) / 24
        ctx.reset()
        ctx.scale(s, s)
        ctx.strokeStyle = root.color
        ctx.lineWidth = 1.6
        ctx.lineCap = "round"
        ctx.beginPath()
        ctx.arc(12, 12, 9, 0, 2 * Math.PI)
        ctx.moveTo(3, 12); ctx.lineTo(21, 12)
        ctx.moveTo(12, 3); ctx.bezierCurveTo(16.5, 7, 16.5, 17, 12, 21)
        ctx.moveTo(12, 3); ctx.bezierCurveTo(7.5, 7, 7.5, 17, 12, 21)
        ctx.stroke()
        ctx.lineWidth = 2
        ctx.beginPath()
        ctx.moveTo(3.5, 3.5); ctx.lineTo(20.5, 20.5)
        ctx.stroke()
    }
}
