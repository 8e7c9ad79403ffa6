// The application's look in one place: the colour roles of the light and the
// dark theme (Material 3 roles over the seed green 0xFF16C784), spacing,
// corner radii, a type scale and the reading width of content on wide
// windows. The root view sets `dark`; everything else only reads:
//   Label { color: Theme.foregroundMuted; font.pixelSize: Theme.bodySmall }
//   ColumnLayout { width: Math.min(parent.width - 2 * Theme.spacingL, Theme.readingWidth) }
pragma Singleton
import QtQuick

QtObject {
    property bool dark: false

    // Colour roles. No role is named "on…": QML would take such a name for
    // a signal handler and evaluate it once instead of binding it.
    readonly property color primary: "#16C784"
    readonly property color textOnPrimary: "#FFFFFF"
    // The primary colour as text on the page (the seed green is too light
    // for small text on a light surface).
    readonly property color primaryText: dark ? "#5FDBA7" : "#0B7A50"
    readonly property color surface: dark ? "#101914" : "#FAFDFA"
    readonly property color surfaceContainer: dark ? "#1B2620" : "#FFFFFF"
    // The highest container step: faces of tiles on the page's background.
    readonly property color surfaceContainerHighest: dark ? "#27332C" : "#EDF3EF"
    readonly property color foreground: dark ? "#DEE4DF" : "#0D1A12"
    readonly property color foregroundMuted: dark ? "#BFC9C2" : "#2F4438"
    readonly property color outline: dark ? "#89938C" : "#6B7F73"
    readonly property color outlineVariant: dark ? "#3F4943" : "#AFC0B5"
    readonly property color secondaryContainer: dark ? "#1F4D38" : "#BCE8D3"
    readonly property color secondaryContainerText: dark ? "#C8F0DA" : "#0A2B1C"
    readonly property color error: dark ? "#FFB4AB" : "#BA1A1A"
    readonly property color errorContainer: dark ? "#93000A" : "#FFDAD6"
    readonly property color errorContainerText: dark ? "#FFDAD6" : "#410002"
    // Amber: warnings and the personal-hub servers.
    readonly property color warning: dark ? "#FFC046" : "#B26A00"
    readonly property color warningContainer: dark ? "#4A3800" : "#FFE9B8"
    // The accent of everything domestic (Russian servers, sites and apps).
    readonly property color domestic: "#4F8DF7"
    readonly property color domesticText: dark ? "#9EC2FF" : "#2A64C9"
    // The developer-tools cards (mock location).
    readonly property color tertiaryContainer: dark ? "#3E2C4A" : "#F6E6FF"
    readonly property color tertiaryContainerText: dark ? "#F2DAFF" : "#2E0F40"
    // Selected text over a document.
    readonly property color textSelection: "#3366D9FF"
    readonly property color scrim: "#99000000"
    // The bars and sheets over the green background.
    readonly property color bar: dark ? "#E6101914" : "#E6FFFFFF"
    // Text on the page's background, for code-like text (logs, addresses).
    readonly property color codeBackground: dark ? "#CC0B120E" : "#E6FFFFFF"
    readonly property color qrBackground: "#FFFFFF"
    // The file viewers: black in either theme, white text and icons, the
    // dark translucent strips and circles over a picture, a lit fit button.
    readonly property color viewerBackground: "#000000"
    readonly property color viewerForeground: "#FFFFFF"
    readonly property color viewerDimForeground: "#B3FFFFFF"
    readonly property color viewerStrip: "#8C000000"
    readonly property color viewerArrowCircle: "#61000000"
    readonly property color viewerLit: "#81D4FA"
    readonly property color viewerPaper: "#FFFFFF"

    // Spacing.
    readonly property int spacingXs: 4
    readonly property int spacingS: 8
    readonly property int spacingM: 12
    readonly property int spacingL: 16
    readonly property int spacingXl: 24

    // Corner radii.
    readonly property int radiusS: 4
    readonly property int radiusM: 8
    readonly property int radiusL: 12
    readonly property int radiusSheet: 16

    // Type scale (pixel sizes; the application's body text is 15 px).
    readonly property int captionSmall: 11
    readonly property int caption: 12
    readonly property int bodySmall: 13
    readonly property int label: 14
    readonly property int body: 15
    readonly property int bodyLarge: 16
    readonly property int titleSmall: 18
    readonly property int title: 20
    readonly property int titleLarge: 22
    readonly property int headline: 24
    readonly property int headlineLarge: 28
    readonly property int display: 32

    // The widest a column of text, rows or fields gets on a wide window.
    readonly property int readingWidth: 720
    // The width a form (fields and their button) keeps.
    readonly property int formWidth: 480
    // Room the shell's account button takes at the app bar's end; the shell
    // sets it while it shows the button, the app bar keeps its actions out
    // of it.
    property int appBarEndInset: 0
    readonly property int appBarHeight: 48

    // `c` with the opacity `alpha`: the tinted cards and pressed states.
    function tint(c: color, alpha: real): color { return Qt.rgba(c.r, c.g, c.b, alpha) }
}
