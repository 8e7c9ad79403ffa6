// The selection band while it is drawn: the primary colour at 0.18 with a
// 1 px frame; it takes no input. Sits in the listing's content, where the
// band's corners are given.
import QtQuick
import Quillon.Ui
import Quillon.FolderBrowser

Item {
    id: overlay
    objectName: "fbBand"

    required property FolderBrowserModel viewModel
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
