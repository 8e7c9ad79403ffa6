// A program's icon in a 40 × 40 box: the image the host gives for the
// package, else a generic application symbol. Given another package it
// clears, asks again and takes only the answer for the package it shows.
//   AppIcon { packageName: "firefox"; viewModel: splitTunnelModel }
import QtQuick
// Used for the attached Material colours, which Qt 6.4's qmllint misses.
import QtQuick.Controls.Material // qmllint disable unused-imports
import Quillon.Ui

Item {
    id: icon
    objectName: "appIcon_" + packageName

    property string packageName
    property var viewModel: null
    property string base64: ""

    implicitWidth: 40
    implicitHeight: 40

    function ask() {
        base64 = ""
        if (viewModel !== null && packageName.length > 0) viewModel.requestIcon(packageName)
    }
    onPackageNameChanged: ask()
    Component.onCompleted: ask()

    Connections {
        target: icon.viewModel
        function onIconReady(packageName, base64) {
            if (packageName === icon.packageName) icon.base64 = base64
        }
    }

    Rectangle {
        anchors.fill: parent
        radius: 10
        visible: image.status !== Image.Ready
        color: Qt.rgba(icon.Material.foreground.r, icon.Material.foreground.g, icon.Material.foreground.b, 0.06)
        Icon {
            anchors.centerIn: parent
            width: 24
            height: 24
            name: "app"
            color: Theme.foregroundMuted
        }
    }
    Image {
        id: image
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        asynchronous: true
        source: icon.base64.length > 0 ? "data:image/png;base64," + icon.base64 : ""
    }
}
