// The mock-location screen's place search: the field (focused when the page
// opens; Enter searches) and Find, a ring while it runs.
//   MockSearchBar { viewModel: page.viewModel; Layout.fillWidth: true }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.SplitTunnel

ColumnLayout {
    id: root

    required property MockLocationModel viewModel

    function runSearch() { viewModel.search(searchField.text) }

    spacing: 12

    Label {
        Layout.topMargin: 4
        text: Texts.miscFindPlace
        textFormat: Text.PlainText
        font.pixelSize: Theme.bodyLarge
        font.weight: Font.Medium
    }
    RowLayout {
        Layout.fillWidth: true
        spacing: 8
        TextField {
            id: searchField
            objectName: "mockSearchField"
            Layout.fillWidth: true
            placeholderText: Texts.miscPlaceSearchHint
            leftPadding: 40
            inputMethodHints: Qt.ImhNoPredictiveText
            onAccepted: root.runSearch()
            Component.onCompleted: forceActiveFocus()
            Icon {
                name: "search"
                color: Theme.foregroundMuted
                width: 20
                height: 20
                x: 10
                anchors.verticalCenter: parent.verticalCenter
            }
        }
        Button {
            objectName: "mockFind"
            highlighted: true
            enabled: !root.viewModel.searching
            onClicked: root.runSearch()
            contentItem: Item {
                implicitWidth: Math.max(findLabel.implicitWidth, 18)
                implicitHeight: 24
                Label {
                    id: findLabel
                    anchors.centerIn: parent
                    visible: !(root.viewModel.searching)
                    text: Texts.miscFind
                    textFormat: Text.PlainText
                    color: Theme.textOnPrimary
                    font.weight: Font.Medium
                }
                BusyIndicator {
                    objectName: "mockSearchingRing"
                    anchors.centerIn: parent
                    width: 22
                    height: 22
                    padding: 0
                    visible: running
                    running: root.viewModel.searching
                }
            }
        }
    }
}
