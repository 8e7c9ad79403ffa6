// What the two Russian lists share: the title, a button with the list's
// summary, and the sheet it opens, holding the list's own controls over the
// list (a loading spinner, an empty note) and the sheet's snack bar.
// Closing the sheet re-applies a running tunnel (the model's sheetClosed);
// the model's messages (its `screen`) show in the sheet while it is open,
// else on the page's outlet; what the section words itself (`tell`) goes
// out as `message` while the sheet is closed.
//   RuListSection {
//       name: "ruSites"; title: Texts.routingRussianSites; icon: "globe"
//       model: controls.ruSites; rows: model ? model.rows : []
//       rowDelegate: Component { ItemDelegate { text: modelData } }
//       Label { text: Texts.routingRuSitesDesc }   // the sheet's controls
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui

Column {
    id: root
    objectName: name + "Section"

    property var model: null
    // The prefix of the parts' object names ("ruApps": "ruAppsButton", ...).
    required property string name
    property string title
    property string icon
    // What takes the focus when the sheet opens.
    property Item firstFocus: null
    property var rows: []
    property Component rowDelegate
    property bool loading: false
    property bool listShown: true
    property bool emptyShown: false
    property string emptyText
    readonly property int count: list.count
    readonly property alias sheet: sheet
    // The sheet's controls above the list.
    default property alias controls: controlsColumn.data
    // The text shade of the domestic accent, readable in both themes.
    readonly property color accent: Theme.domesticText

    signal message(string text)

    function open() {
        if (!root.model) return
        root.model.openSheet()
        sheet.open()
    }
    function tell(text) {
        if (sheet.opened) sheetSnack.show(text)
        else root.message(text)
    }

    width: parent ? Math.min(parent.width, 360) : 360
    spacing: 6

    Label {
        width: parent.width
        text: root.title
        textFormat: Text.PlainText
        font.weight: Font.Bold
        color: root.accent
    }
    Button {
        objectName: root.name + "Button"
        width: parent.width
        flat: true
        onClicked: root.open()
        background: Rectangle {
            implicitHeight: 40
            radius: 20
            color: "transparent"
            border.width: 1
            border.color: root.accent
        }
        contentItem: RowLayout {
            spacing: 8
            Icon { name: root.icon; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
            Label {
                objectName: root.name + "Summary"
                Layout.fillWidth: true
                text: root.model ? (root.model.summaryKey.length > 0 ? Texts[root.model.summaryKey] : root.model.summaryText) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.accent
            }
            Icon { name: "chevronDown"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
        }
    }

    BottomSheet {
        id: sheet
        objectName: root.name + "Sheet"
        title: root.title
        height: parent ? parent.height * 0.75 : 540
        // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
        onOpened: Qt.callLater(function() { if (root.firstFocus) root.firstFocus.forceActiveFocus() }) // qmllint disable type
        onClosed: if (root.model) root.model.sheetClosed()

        Item {
            width: parent.width
            height: sheet.height - 64

            ColumnLayout {
                anchors.fill: parent
                anchors.leftMargin: 16
                anchors.rightMargin: 16
                anchors.bottomMargin: 8
                spacing: 8

                ColumnLayout {
                    id: controlsColumn
                    Layout.fillWidth: true
                    spacing: 8
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    BusyIndicator {
                        objectName: root.name + "Loading"
                        anchors.centerIn: parent
                        visible: root.loading
                        running: visible
                    }
                    Label {
                        objectName: root.name + "Empty"
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: root.emptyShown
                        text: root.emptyText
                        textFormat: Text.PlainText
                        color: Theme.foregroundMuted
                    }
                    ListView {
                        id: list
                        objectName: root.name + "List"
                        anchors.fill: parent
                        clip: true
                        visible: root.listShown
                        model: root.rows
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { }
                        delegate: root.rowDelegate
                    }
                }
            }

            // Holds the model's messages while the sheet is open; else
            // the page's outlet shows them.
            ScreenOutlet {
                id: sheetSnack
                objectName: root.name + "SnackBar"
                channel: root.model ? root.model.screen : null
                holding: sheet.opened
            }
        }
    }
}
