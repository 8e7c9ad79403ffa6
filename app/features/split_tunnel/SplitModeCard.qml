// One of the split-tunnel screen's two mode cards ("exclude", "include"):
// highlighted while its mode is the stored one; a click chooses it.
//   SplitModeCard { viewModel: page.viewModel; mode: "exclude"; glyph: "minusCircle"; title: ...; description: ... }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

AbstractButton {
    id: card

    required property SplitTunnelModel viewModel
    property string mode
    property string glyph
    property string title
    property string description
    readonly property bool current: viewModel.mode === mode

    padding: 12
    onClicked: card.viewModel.setMode(mode)

    background: Rectangle {
        radius: 14
        color: card.current ? Theme.tint(card.Material.primary, 0.08) : "transparent"
        border.width: card.current ? 2 : 1
        border.color: card.current ? card.Material.primary : card.Material.dividerColor
    }
    contentItem: ColumnLayout {
        spacing: 6
        Icon {
            name: card.glyph
            color: card.current ? card.Material.primary : card.Material.foreground
            implicitWidth: 26
            implicitHeight: 26
        }
        Label {
            Layout.fillWidth: true
            text: card.title
            textFormat: Text.PlainText
            font.weight: Font.Medium
            color: card.current ? card.Material.primary : card.Material.foreground
            wrapMode: Text.Wrap
        }
        Label {
            Layout.fillWidth: true
            text: card.description
            textFormat: Text.PlainText
            font.pixelSize: Theme.caption
            color: Theme.foregroundMuted
            wrapMode: Text.Wrap
        }
        Item { Layout.fillHeight: true }
    }
}
