// The Russian sites: the title, a button with the list's summary, and the
// sheet it opens (the all-zones switch, adding a domain, search, removing a
// domain). Closing the sheet re-applies a running tunnel (the model's
// sheetClosed).
//   RuSitesSection { model: controls.ruSites; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Tv.Items

Column {
    id: root
    objectName: "ruSitesSection"

    property var model: null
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
    function addTyped() {
        if (root.model) root.model.add(domainField.text)
    }

    width: parent ? Math.min(parent.width, 360) : 360
    spacing: 6

    Connections {
        target: root.model
        function onMessageRequested(key) { root.tell(texts[key]) }
        function onDomainAdded() { domainField.text = "" }
        function onSheetOpenChanged() {
            domainField.text = ""
            search.text = ""
        }
    }

    Label {
        width: parent.width
        text: texts.routingRussianSites
        textFormat: Text.PlainText
        font.weight: Font.Bold
        color: root.accent
    }
    Button {
        objectName: "ruSitesButton"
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
            Icon { name: "globe"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
            Label {
                objectName: "ruSitesSummary"
                Layout.fillWidth: true
                text: root.model ? (root.model.summaryKey.length > 0 ? texts[root.model.summaryKey] : root.model.summaryText) : ""
                textFormat: Text.PlainText
                elide: Text.ElideRight
                color: root.accent
            }
            Icon { name: "chevronDown"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
        }
    }

    BottomSheet {
        id: sheet
        objectName: "ruSitesSheet"
        title: texts.routingRussianSites
        height: parent ? parent.height * 0.75 : 540
        onOpened: Qt.callLater(function() { zones.forceActiveFocus() })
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

                Label {
                    Layout.fillWidth: true
                    text: texts.routingRuSitesDesc
                    textFormat: Text.PlainText
                    wrapMode: Text.Wrap
                    font.pixelSize: Theme.bodySmall
                    color: Theme.foregroundMuted
                }
                SwitchRow {
                    id: zones
                    objectName: "ruWideZones"
                    Layout.fillWidth: true
                    dense: true
                    leftPadding: 0
                    title: texts.routingAllRuZones
                    description: texts.routingAllRuZonesSubtitle
                    switchedOn: root.model !== null && root.model.wideZones
                    onToggled: value => root.model.wideZones = value
                }
                RowLayout {
                    Layout.fillWidth: true
                    spacing: 8
                    TextField {
                        id: domainField
                        objectName: "ruDomainField"
                        Layout.fillWidth: true
                        placeholderText: texts.routingAddDomainHint
                        inputMethodHints: Qt.ImhNoPredictiveText | Qt.ImhNoAutoUppercase | Qt.ImhUrlCharactersOnly
                        leftPadding: 36
                        onAccepted: root.addTyped()
                        Icon {
                            anchors.left: parent.left
                            anchors.leftMargin: 6
                            anchors.verticalCenter: parent.verticalCenter
                            name: "add"
                            color: Theme.foregroundMuted
                            implicitWidth: 20
                            implicitHeight: 20
                        }
                    }
                    Button {
                        objectName: "ruDomainAdd"
                        highlighted: true
                        enabled: domainField.text.trim().length > 0
                        text: texts.serversAdd
                        onClicked: root.addTyped()
                    }
                }
                TextField {
                    id: search
                    objectName: "ruSitesSearch"
                    Layout.fillWidth: true
                    placeholderText: texts.miscSearch
                    leftPadding: 36
                    onTextChanged: if (root.model) root.model.query = text
                    Keys.onPressed: event => event.accepted = TvFocus.arrowFocusNav(search, event.key)
                    Icon {
                        anchors.left: parent.left
                        anchors.leftMargin: 6
                        anchors.verticalCenter: parent.verticalCenter
                        name: "search"
                        color: Theme.foregroundMuted
                        implicitWidth: 20
                        implicitHeight: 20
                    }
                }

                Item {
                    Layout.fillWidth: true
                    Layout.fillHeight: true

                    Label {
                        objectName: "ruSitesEmpty"
                        anchors.centerIn: parent
                        width: parent.width
                        horizontalAlignment: Text.AlignHCenter
                        wrapMode: Text.Wrap
                        visible: root.model !== null && root.model.emptyKey.length > 0
                        text: visible ? texts[root.model.emptyKey] : ""
                        textFormat: Text.PlainText
                        color: Theme.foregroundMuted
                    }
                    ListView {
                        objectName: "ruSitesList"
                        anchors.fill: parent
                        clip: true
                        model: root.model ? root.model.rows : []
                        boundsBehavior: Flickable.StopAtBounds
                        ScrollBar.vertical: ScrollBar { }
                        delegate: ItemDelegate {
                            objectName: "ruSiteRow_" + modelData
                            width: ListView.view.width
                            height: 40
                            leftPadding: 4
                            rightPadding: 0
                            contentItem: RowLayout {
                                spacing: 12
                                Icon { name: "globe"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
                                Label {
                                    Layout.fillWidth: true
                                    text: modelData
                                    textFormat: Text.PlainText
                                    elide: Text.ElideRight
                                    maximumLineCount: 1
                                }
                                ToolButton {
                                    objectName: "ruSiteRemove_" + modelData
                                    ToolTip.visible: hovered
                                    ToolTip.text: texts.commonDelete
                                    onClicked: root.model.remove(modelData)
                                    contentItem: Item {
                                        implicitWidth: 20
                                        implicitHeight: 20
                                        Icon {
                                            anchors.centerIn: parent
                                            width: 20
                                            height: 20
                                            name: "delete"
                                            color: sheet.Material.color(Material.Red)
                                        }
                                    }
                                }
                            }
                        }
                    }
                }
            }

            SnackBar {
                id: sheetSnack
                objectName: "ruSitesSnackBar"
            }
        }
    }
}
