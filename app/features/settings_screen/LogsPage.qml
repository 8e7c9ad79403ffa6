// The logs screen ("/logs"): the service's recent log lines, oldest first,
// the newest in view; reload, copy all and clear. Lines show as plain text
// in a monospace font, coloured by their level.
//   LogsPage { viewModel: logsViewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Page {
    id: page
    objectName: "logsPage"

    property var viewModel: null
    readonly property bool hasLines: viewModel !== null && viewModel.lines.length > 0

    background: null

    Connections {
        target: page.viewModel
        function onCopied() { snackBar.show(texts.miscLogsCopied) }
    }

    header: ToolBar {
        Material.elevation: 0
        Material.background: "transparent"
        Material.foreground: Material.theme === Material.Dark ? "#FFFFFF" : "#DE000000"
        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: 4
            // Room for the account switcher the shell puts at the top right.
            anchors.rightMargin: 64
            spacing: 0
            ToolButton {
                objectName: "logsBack"
                visible: typeof appRouter !== "undefined" && appRouter !== null && appRouter.depth > 1
                onClicked: appRouter.pop()
                contentItem: SettingsIcon { name: "back"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
            }
            Label {
                Layout.fillWidth: true
                Layout.leftMargin: 12
                text: texts.miscLogsTitle
                textFormat: Text.PlainText
                font.pixelSize: 20
                font.weight: Font.Medium
                elide: Text.ElideRight
            }
            ToolButton {
                objectName: "logsRefresh"
                ToolTip.visible: hovered
                ToolTip.text: texts.homeRefresh
                onClicked: page.viewModel.refresh()
                contentItem: SettingsIcon { name: "refresh"; color: page.Material.foreground; implicitWidth: 24; implicitHeight: 24 }
            }
            ToolButton {
                objectName: "logsCopy"
                enabled: page.hasLines
                ToolTip.visible: hovered
                ToolTip.text: texts.miscCopy
                onClicked: page.viewModel.copy()
                contentItem: SettingsIcon { name: "copy"; color: parent.enabled ? page.Material.foreground : page.Material.hintTextColor; implicitWidth: 24; implicitHeight: 24 }
            }
            ToolButton {
                objectName: "logsClear"
                enabled: page.hasLines
                ToolTip.visible: hovered
                ToolTip.text: texts.miscClear
                onClicked: page.viewModel.clear()
                contentItem: SettingsIcon { name: "trash"; color: parent.enabled ? page.Material.foreground : page.Material.hintTextColor; implicitWidth: 24; implicitHeight: 24 }
            }
        }
    }

    BusyIndicator {
        objectName: "logsLoading"
        anchors.centerIn: parent
        running: visible
        visible: page.viewModel !== null && page.viewModel.loading
    }

    Label {
        objectName: "logsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: page.viewModel !== null && !page.viewModel.loading && !page.hasLines
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: texts.miscLogsEmpty
        textFormat: Text.PlainText
        color: page.Material.hintTextColor
    }

    ListView {
        id: list
        objectName: "logsList"
        anchors.fill: parent
        anchors.margins: 8
        visible: page.viewModel !== null && !page.viewModel.loading && page.hasLines
        model: page.viewModel ? page.viewModel.lines : []
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        onCountChanged: Qt.callLater(function() { list.positionViewAtEnd() })
        delegate: Label {
            objectName: "logLine_" + index
            readonly property string level: page.viewModel.levelOf(modelData)
            width: ListView.view.width
            text: modelData
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: 11
            color: level === "E" ? page.Material.color(Material.Red)
                 : level === "W" ? page.Material.color(Material.Orange, Material.Shade700)
                 : page.Material.secondaryTextColor
        }
    }

    SnackBar {
        id: snackBar
        objectName: "logsSnackBar"
    }
}
