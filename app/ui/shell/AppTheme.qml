// The application's colours for the light or the dark theme (Material 3
// roles over the seed green 0xFF16C784). Pages make one and bind `dark` to
// their Material theme:
//   AppTheme { id: theme; dark: page.Material.theme === Material.Dark }
import QtQuick

QtObject {
    property bool dark: false

    readonly property color primary: "#16C784"
    readonly property color onSurface: dark ? "#DEE4DF" : "#0D1A12"
    readonly property color onSurfaceVariant: dark ? "#BFC9C2" : "#2F4438"
    readonly property color outline: dark ? "#89938C" : "#6B7F73"
    readonly property color outlineVariant: dark ? "#3F4943" : "#AFC0B5"
    readonly property color secondaryContainer: dark ? "#1F4D38" : "#BCE8D3"
    readonly property color onSecondaryContainer: dark ? "#C8F0DA" : "#0A2B1C"
    // The bars over the green background.
    readonly property color bar: dark ? "#E6101914" : "#E6FFFFFF"
}
