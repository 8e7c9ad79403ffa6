// A pop-up menu over a table of {textKey, value} items from the
// view-model; choosing one answers its value.
//   EntryMenu { onChosen: value => ... }  menu.openWith(items, over, x, y)
import QtQuick
import QtQuick.Controls
import Quillon.Ui

Menu {
    id: menu

    property var items: []

    signal chosen(string value)

    function openWith(items, over, x, y) {
        menu.items = items
        if (items.length > 0)
            menu.popup(over, x, y)
    }

    Instantiator {
        model: menu.items
        delegate: MenuItem {
            required property var modelData
            objectName: "fbMenu_" + modelData.value
            text: Texts[modelData.textKey]
            onTriggered: menu.chosen(modelData.value)
        }
        onObjectAdded: (index, object) => menu.insertItem(index, object)
        onObjectRemoved: (index, object) => menu.removeItem(object)
    }
}
