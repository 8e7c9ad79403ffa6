// The selection band while it is drawn: the primary colour at 0.18 with a
// 1 px frame; it takes no input. Sits in the listing's content, where the
// band's corners are given; `viewModel` is the browser's (its `bandRect`,
// from the kit's selection machine).
//
//   ListView {
//       id: list
//       BandArea { parent: list.contentItem; view: list; viewModel: page.viewModel }
//       SelectionBand { parent: list.contentItem; viewModel: page.viewModel }
//   }
import QtQuick

Item {
    id: overlay
    objectName: "selectionBand"

    required property var viewModel
    readonly property rect band: viewModel.bandRect

    x: band.x
    y: band.y
    z: 20
    width: band.width
    height: band.height
    visible: band.width > 0 || band.height > 0
    enabled: false

    Rectangle { anchors.fill: parent; color: Theme.primary; opacity: 0.18 }
    Rectangle { anchors.fill: parent; color: "transparent"; border.width: 1; border.color: Theme.primary }
}
