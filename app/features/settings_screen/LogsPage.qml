// The logs screen ("/logs"): the service's recent log lines, oldest first,
// the newest in view; reload, copy all and clear. Lines show as plain text
// in a monospace font, coloured by their level.
//   LogsPage { viewModel: logsViewModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Settings

Page {
    id: page
    objectName: "logsPage"

    required property LogsViewModel viewModel
    readonly property bool hasLines: viewModel.lines.length > 0

    background: null

    header: AppBar {
        title: Texts.miscLogsTitle
        canGoBack: Navigator.canGoBack
        onBack: Navigator.pop()
        AppBarAction {
            objectName: "logsRefresh"
            iconName: "refresh"
            tip: Texts.homeRefresh
            onClicked: page.viewModel.refresh()
        }
        AppBarAction {
            objectName: "logsCopy"
            enabled: page.hasLines
            iconName: "copy"
            tip: Texts.miscCopy
            onClicked: page.viewModel.copy()
        }
        AppBarAction {
            objectName: "logsClear"
            enabled: page.hasLines
            iconName: "delete"
            tip: Texts.miscClear
            onClicked: page.viewModel.clear()
        }
    }

    BusyIndicator {
        objectName: "logsLoading"
        anchors.centerIn: parent
        running: visible
        visible: page.viewModel.loading
    }

    Label {
        objectName: "logsEmpty"
        anchors.centerIn: parent
        width: Math.min(parent.width - 48, 420)
        visible: !page.viewModel.loading && !page.hasLines
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        text: Texts.miscLogsEmpty
        textFormat: Text.PlainText
        color: Theme.foregroundMuted
    }

    // The lines sit on a panel of their own, not on the patterned background.
    Rectangle {
        objectName: "logsPanel"
        anchors.fill: list
        anchors.margins: -Theme.spacingS
        visible: list.visible
        radius: Theme.radiusM
        color: Theme.codeBackground
    }

    ListView {
        id: list
        objectName: "logsList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.margins: Theme.spacingL
        anchors.horizontalCenter: parent.horizontalCenter
        // No wider than the reading width: a wide window gets a centred panel.
        width: Math.min(parent.width - 2 * Theme.spacingL, Theme.readingWidth)
        visible: !page.viewModel.loading && page.hasLines
        model: page.viewModel.lines
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
        onCountChanged: Qt.callLater(function() { list.positionViewAtEnd() }) // qmllint disable type
        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: Label {
            id: entry
            required property int index
            required property var modelData
            objectName: "logLine_" + entry.index
            readonly property string level: page.viewModel.levelOf(entry.modelData)
            width: ListView.view.width
            text: entry.modelData
            textFormat: Text.PlainText
            wrapMode: Text.WrapAnywhere
            font.family: "monospace"
            font.pixelSize: Theme.caption
            color: level === "E" ? Theme.error : level === "W" ? Theme.warning : Theme.foregroundMuted
        }
        // qmllint enable unqualified
    }

    ScreenOutlet {
        id: snackBar
        objectName: "logsSnackBar"
        channel: page.viewModel.screen
    }
}
