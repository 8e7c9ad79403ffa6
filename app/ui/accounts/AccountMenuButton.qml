// The account switcher among an app bar's actions: a person button
// ("Accounts" as its tooltip, disabled while an operation runs) whose menu
// lists the account slots (two or more: the active one checked), "Add
// account" and, when the active slot is not the installation's first,
// "Remove account", which asks first. The menu is built when it opens.
//   AccountMenuButton { viewModel: accountMenuModel }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Quillon.Ui
import Quillon.Accounts

ToolButton {
    id: root
    objectName: "accountMenuButton"

    property var viewModel: null

    enabled: viewModel !== null && !viewModel.busy
    display: AbstractButton.IconOnly
    ToolTip.visible: hovered
    ToolTip.text: Texts.premiumAccountsMenu
    Accessible.name: Texts.premiumAccountsMenu

    contentItem: Item {
        implicitWidth: 24
        implicitHeight: 24
        // The outline family of the rail and the other app-bar icons.
        AccountGlyph {
            anchors.fill: parent
            name: "personOutline"
            color: root.enabled ? Theme.foreground : Theme.outline
        }
    }

    onClicked: {
        viewModel.refresh()
        menu.open()
    }
    // Qt 6.4's qmllint takes Qt.callLater for a property that may not be a function.
    Component.onCompleted: if (viewModel) Qt.callLater(viewModel.shown) // qmllint disable type

    // Qt 6.4's qmllint does not see this file's ids inside a nested component.
    // qmllint disable unqualified
    component Entry: MenuItem {
        id: entry
        property string glyph
        // The accent colour, else the entry's text colour (an app bar's
        // light foreground does not reach the menu's items).
        property bool accent: false
        height: visible ? implicitHeight : 0
        contentItem: Row {
            spacing: 14
            leftPadding: 4
            AccountGlyph {
                anchors.verticalCenter: parent.verticalCenter
                width: 22
                height: 22
                name: entry.glyph
                color: entry.accent ? entry.Material.accentColor : entryLabel.color
            }
            Label {
                id: entryLabel
                anchors.verticalCenter: parent.verticalCenter
                width: Math.min(implicitWidth, 220)
                text: entry.text
                textFormat: Text.PlainText
                elide: Text.ElideRight
                maximumLineCount: 1
            }
        }
    }
    // qmllint enable unqualified

    Menu {
        id: menu
        objectName: "accountMenu"
        // A popup sits in the window's overlay, outside the page tree whose
        // theme it would inherit.
        Material.theme: Theme.dark ? Material.Dark : Material.Light
        // Under the button, its right edge at the button's.
        x: root.width - width
        y: root.height
        width: 300

        Instantiator {
            model: root.viewModel ? root.viewModel.slotList : []
            // Qt 6.4's qmllint does not see this file's ids inside a nested component.
            // qmllint disable unqualified
            delegate: Entry {
                id: entry
                required property var modelData
                objectName: "accountEntry_" + entry.modelData.value
                text: entry.modelData.label
                glyph: entry.modelData.active ? "checkCircle" : "personOutline"
                accent: entry.modelData.active
                onTriggered: root.viewModel.choose(entry.modelData.value)
            }
            // qmllint enable unqualified
            onObjectAdded: (index, object) => menu.insertItem(index, object)
            onObjectRemoved: (index, object) => menu.removeItem(object)
        }
        MenuSeparator {
            objectName: "accountDivider"
            visible: root.viewModel !== null && root.viewModel.slotList.length >= 2
            height: visible ? implicitHeight : 0
        }
        Entry {
            objectName: "addAccount"
            text: Texts.premiumAddAccount
            glyph: "personAdd"
            onTriggered: root.viewModel.choose("__add_account__")
        }
        Entry {
            objectName: "removeAccount"
            visible: root.viewModel !== null && root.viewModel.canRemove
            text: Texts.premiumRemoveAccount
            glyph: "delete"
            onTriggered: root.viewModel.choose("__remove_account__")
        }
    }

    Connections {
        target: root.viewModel
        function onConfirmRemoval() { confirm.open() }
    }

    ModalDialog {
        id: confirm
        objectName: "removeAccountDialog"
        parent: Overlay.overlay
        title: Texts.premiumRemoveAccount
        text: Texts.premiumRemoveAccountConfirm
        cancelText: Texts.commonCancel
        confirmText: Texts.premiumRemoveAccount
        onAnswered: value => { if (value === true) root.viewModel.removeConfirmed() }
    }
}
