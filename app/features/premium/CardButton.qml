// A button of the sign-in card: a glyph (or a small QR mark) and a one-line
// centred label cut with an ellipsis.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import QtQuick.Layouts

Button {
    id: root
    property string label
    property string glyph
    property bool qrGlyph: false

    Layout.fillWidth: true
    implicitHeight: 48
    contentItem: RowLayout {
        spacing: 8
        Item { Layout.fillWidth: true }
        QrGlyph {
            visible: root.qrGlyph
            color: root.Material.foreground
            opacity: root.enabled ? 1 : 0.4
        }
        Label {
            visible: root.glyph.length > 0
            text: root.glyph
            font.pixelSize: Theme.titleSmall
            color: root.highlighted ? root.Material.primaryHighlightedTextColor : root.Material.foreground
            opacity: root.enabled ? 1 : 0.4
        }
        Label {
            objectName: "label"
            Layout.maximumWidth: root.width - 64
            text: root.label
            textFormat: Text.PlainText
            elide: Text.ElideRight
            maximumLineCount: 1
            horizontalAlignment: Text.AlignHCenter
            color: root.highlighted ? root.Material.primaryHighlightedTextColor : root.Material.foreground
            opacity: root.enabled ? 1 : 0.4
            font.capitalization: Font.MixedCase
        }
        Item { Layout.fillWidth: true }
    }
}
