// The routing screen ("/routing"): a search over the host's programs and one
// row per program with the choice of its rule (main route, direct, block,
// a server). The app bar opens the simple split tunnel and flips whether
// system programs are asked for.
//   RoutingPage { viewModel: routingScreenModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Quillon.Ui
import Quillon.Routing

Page {
    id: page
    objectName: "routingPage"

    required property RoutingScreenModel viewModel
    readonly property var choiceLabels: viewModel
        // Qt 6.4's qmllint does not know a list from C++ is a JavaScript array.
        ? viewModel.choices.map(c => c.labelKey.length > 0 ? Texts[c.labelKey] : c.labelText) : [] // qmllint disable type

    background: null

    function choiceIndex(value) {
        const all = viewModel.choices
        for (let i = 0; i < all.length; ++i) {
            if (all[i].value === value) return i
        }
        return -1
    }

    header: Column {
        width: page.width
        RoutingAppBar {
            width: parent.width
            title: Texts.routingTitle
            onBack: Navigator.pop()
            AppBarAction {
                objectName: "routingSplitTunnel"
                iconName: "split"
                tip: Texts.routingSimpleSplitTunnel
                onClicked: page.viewModel.openSplitTunnel()
            }
            AppBarAction {
                objectName: "routingSystemApps"
                // Open while system programs are included, crossed out otherwise.
                iconName: page.viewModel.includeSystem ? "eye" : "eyeOff"
                tip: Texts.routingSystemApps
                onClicked: page.viewModel.includeSystem = !page.viewModel.includeSystem
            }
        }
        TextField {
            id: search
            objectName: "routingSearch"
            width: Math.min(parent.width - 2 * Theme.spacingL, Theme.readingWidth)
            x: (parent.width - width) / 2
            placeholderText: Texts.miscSearch
            leftPadding: 36
            focus: true
            onTextChanged: page.viewModel.query = text
            Component.onCompleted: forceActiveFocus()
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

    ColumnLayout {
        objectName: "routingLoading"
        anchors.centerIn: parent
        visible: page.viewModel.listState === "loading"
        spacing: 12
        BusyIndicator { Layout.alignment: Qt.AlignHCenter; running: parent.visible }
        Label {
            Layout.alignment: Qt.AlignHCenter
            text: Texts.miscAnalyzingApps
            textFormat: Text.PlainText
        }
    }
    Label {
        objectName: "routingMessage"
        anchors.centerIn: parent
        width: parent.width - 48
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        visible: page.viewModel.listState !== "loading" && page.viewModel.empty
        text: page.viewModel.listState === "failed"
              ? Texts.miscLoadFailed(page.viewModel.errorText) : Texts.miscNothingFound
        textFormat: Text.PlainText
        color: Theme.foregroundMuted
    }

    ListView {
        id: list
        objectName: "routingList"
        anchors.top: parent.top
        anchors.bottom: parent.bottom
        anchors.topMargin: 8
        anchors.horizontalCenter: parent.horizontalCenter
        // Rows no wider than the reading width, centred on a wide window.
        width: Math.min(parent.width, Theme.readingWidth)
        visible: page.viewModel.listState === "ready"
        model: page.viewModel
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar { }

        // Qt 6.4's qmllint does not see this file's ids inside a nested component.
        // qmllint disable unqualified
        delegate: ItemDelegate {
            id: row
            required property var model
            objectName: "routingRow_" + row.model.packageName
            width: ListView.view.width
            height: 64
            leftPadding: 16
            rightPadding: 8
            hoverEnabled: false
            Component.onCompleted: page.viewModel.requestIcon(row.model.packageName)

            contentItem: RowLayout {
                spacing: 12
                Item {
                    implicitWidth: 40
                    implicitHeight: 40
                    Image {
                        anchors.fill: parent
                        visible: row.model.icon.length > 0
                        source: row.model.icon.length > 0 ? "data:image/png;base64," + row.model.icon : ""
                        fillMode: Image.PreserveAspectFit
                        asynchronous: true
                    }
                    Icon {
                        anchors.centerIn: parent
                        visible: row.model.icon.length === 0
                        name: "app"
                        color: Theme.foregroundMuted
                        implicitWidth: 28
                        implicitHeight: 28
                    }
                }
                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2
                    Label {
                        Layout.fillWidth: true
                        text: row.model.appName
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                    }
                    Label {
                        objectName: "routingSubtitle_" + row.model.packageName
                        Layout.fillWidth: true
                        text: row.model.packageName + " • UID " + row.model.uid
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        maximumLineCount: 1
                        font.pixelSize: Theme.caption
                        color: Theme.foregroundMuted
                    }
                }
                ComboBox {
                    id: choice
                    objectName: "routingChoice_" + row.packageName
                    Layout.preferredWidth: 150
                    flat: true
                    model: page.choiceLabels
                    currentIndex: page.choiceIndex(row.choiceValue)
                    // A rule for a server that is gone matches no entry.
                    displayText: currentIndex >= 0 ? currentText : ""
                    onActivated: index => page.viewModel.choose(row.packageName, page.viewModel.choices[index].value)
                    delegate: ItemDelegate {
                        id: entry
                        required property int index
                        required property var modelData
                        width: choice.width
                        text: entry.modelData
                        highlighted: choice.highlightedIndex === entry.index
                        contentItem: Label {
                            text: entry.modelData
                            textFormat: Text.PlainText
                            elide: Text.ElideRight
                            maximumLineCount: 1
                        }
                    }
                }
            }
            readonly property string packageName: row.model.packageName
            readonly property string choiceValue: row.model.choice
        }
        // qmllint enable unqualified
    }

    ScreenOutlet {
        id: snackBar
        objectName: "routingSnackBar"
        channel: page.viewModel.screen
    }
}
