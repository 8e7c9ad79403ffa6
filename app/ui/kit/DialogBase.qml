// The base of every dialog: over the whole window (its dim covers and
// blocks all of it), centred on whole pixels, modal, in the theme's light or
// dark colours, at most `preferredWidth` wide. It answers through
// `answer(value)` (emitting `answered` and closing); Escape and (unless
// `dismissable` is off) a press outside close it with no answer, which is
// what an awaiting caller (askDialog, app/ui/kit/awaited_dialog.h) takes
// as "no answer".
//   DialogBase {
//       id: ask; title: Texts.appLockChangePin; preferredWidth: 360
//       TextField { id: pin; width: parent.width }
//       footer: DialogButtonBox {
//           Button { text: Texts.commonCancel; flat: true; onClicked: ask.close() }
//           Button { text: Texts.commonOk; flat: true; onClicked: ask.answer(pin.text) }
//       }
//       onAnswered: value => vm.setPin(value)
//   }
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material

Dialog {
    id: root

    property int preferredWidth: 400
    property bool dismissable: true

    signal answered(var value)

    function answer(value) {
        answered(value)
        close()
    }

    parent: Overlay.overlay
    // Centred on whole pixels: at half a pixel the style's shadow leaves
    // stray pieces at the corners.
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0
    // Follows the window only while shown: bound to it from the start, a
    // dialog declared inside a control re-wraps its text while the overlay
    // is being sized, which Qt reports as a binding loop.
    width: visible && parent ? Math.max(0, Math.min(parent.width - 2 * Theme.spacingXl, preferredWidth))
                             : preferredWidth
    modal: true
    focus: true
    closePolicy: dismissable ? Popup.CloseOnEscape | Popup.CloseOnPressOutside : Popup.NoAutoClose
    // A popup sits in the window's overlay, outside the page tree whose
    // theme it would inherit.
    Material.theme: Theme.dark ? Material.Dark : Material.Light
    Material.accent: Theme.primary
}
