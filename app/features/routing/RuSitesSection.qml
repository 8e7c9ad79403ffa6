// The Russian sites: the title, a button with the list's summary, and the
// sheet it opens (the all-zones switch, adding a domain, search, removing a
// domain), on the frame the Russian lists share. Closing the sheet
// re-applies a running tunnel (the model's sheetClosed).
//   RuSitesSection { model: controls.ruSites; onMessage: text => snackBar.show(text) }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Tv

RuListSection {
    id: root

    function addTyped() {
        if (root.model) root.model.add(domainField.text)
    }

    name: "ruSites"
    title: Texts.routingRussianSites
    icon: "globe"
    firstFocus: zones
    rows: root.model ? root.model.rows : []
    emptyShown: root.model !== null && root.model.emptyKey.length > 0
    emptyText: emptyShown ? Texts[root.model.emptyKey] : ""
    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    rowDelegate: Component {
        ItemDelegate {
            id: entry
            required property var modelData
            objectName: "ruSiteRow_" + entry.modelData
            width: ListView.view.width
            height: 40
            leftPadding: 4
            rightPadding: 0
            contentItem: RowLayout {
                spacing: 12
                Icon { name: "globe"; color: root.accent; implicitWidth: 18; implicitHeight: 18 }
                Label {
                    Layout.fillWidth: true
                    text: entry.modelData
                    textFormat: Text.PlainText
                    elide: Text.ElideRight
                    maximumLineCount: 1
                }
                ToolButton {
                    objectName: "ruSiteRemove_" + entry.modelData
                    ToolTip.visible: hovered
                    ToolTip.text: Texts.commonDelete
                    onClicked: root.model.remove(entry.modelData)
                    contentItem: Item {
                        implicitWidth: 20
                        implicitHeight: 20
                        Icon {
                            anchors.centerIn: parent
                            width: 20
                            height: 20
                            name: "delete"
                            color: root.sheet.Material.color(Material.Red)
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified

    Connections {
        target: root.model
        function onDomainAdded() { domainField.text = "" }
        function onSheetOpenChanged() {
            domainField.text = ""
            search.text = ""
        }
    }

    Label {
        Layout.fillWidth: true
        text: Texts.routingRuSitesDesc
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
        title: Texts.routingAllRuZones
        description: Texts.routingAllRuZonesSubtitle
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
            placeholderText: Texts.routingAddDomainHint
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
            text: Texts.serversAdd
            onClicked: root.addTyped()
        }
    }
    TextField {
        id: search
        objectName: "ruSitesSearch"
        Layout.fillWidth: true
        placeholderText: Texts.miscSearch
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

}
