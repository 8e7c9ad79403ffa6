// The app lock's icons as path data for the kit's PathIcon (24 × 24 box,
// drawn as strokes of width 2).
pragma Singleton
import QtQuick

QtObject {
    readonly property string lock: "M6 11h12v10H6z M8.5 11V7.5a3.5 3.5 0 0 1 7 0V11 M12 15v2.5"
    readonly property string fingerprint:
        "M5.5 9.5a7.2 7.2 0 0 1 13 0 M7 13a5 5 0 0 1 10 0c0 2.5-.5 4.5-1.5 6.5 M9.5 13a2.5 2.5 0 0 1 5 0c0 3-1 5.5-2.5 7.5 M12 13c0 2.5-.8 4.5-2.3 6.2 M7 16.5c-.3 1-.7 2-1.3 2.8"
    readonly property string arrowForward: "M5 12h14 M13 6l6 6-6 6"
    readonly property string key: "M11.5 15a3.5 3.5 0 1 1-7 0a3.5 3.5 0 1 1 7 0z M10.5 12.5L19 4 M15.5 7.5l2.5 2.5 M17.5 5.5l2 2"
    readonly property string chevronRight: "M9.5 6l6 6-6 6"
}
