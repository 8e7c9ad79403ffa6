// The window's snack bar, one per engine: the root view's QML sets `bar` to
// its SnackBar; a page whose message must outlive it (it goes back right
// after) shows it there, and in a view without one (a page shown alone)
// in its own:
//   if (!WindowSnackBar.show(message)) snackBar.show(message)
pragma Singleton
import QtQml

QtObject {
    property SnackBar bar: null

    // Shows `message` in the window's snack bar; false when the view has none.
    function show(message: string): bool {
        if (bar === null)
            return false
        bar.show(message, "")
        return true
    }
}
