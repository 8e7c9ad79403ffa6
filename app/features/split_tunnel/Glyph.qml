// The symbols of the split-tunnel and mock-location screens, drawn as
// strokes on the 24-unit grid of the kit's PathIcon.
//   Glyph { name: "split"; color: Material.primary; width: 28; height: 28 }
import QtQuick
import Quillon.Ui

PathIcon {
    id: glyph
    objectName: "glyph_" + name

    property string name

    readonly property var paths: ({
        "back": "M20 12H4 M10 6l-6 6 6 6",
        "split": "M12 21v-8 M12 13L6 5 M12 13l6-8 M6 5v5 M6 5h5 M18 5v5 M18 5h-5",
        "blocked": "M12 3a9 9 0 1 1 -0.01 0z M5.6 5.6l12.8 12.8",
        "minusCircle": "M12 3a9 9 0 1 1 -0.01 0z M8 12h8",
        "plusCircle": "M12 3a9 9 0 1 1 -0.01 0z M8 12h8 M12 8v8",
        "power": "M12 3v8 M7.5 6.5a7 7 0 1 0 9 0",
        "clearAll": "M5 8h14 M7 12h12 M9 16h12",
        "plus": "M12 5v14 M5 12h14",
        "folder": "M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z",
        "search": "M10.5 4a6.5 6.5 0 1 1 -0.01 0z M15.5 15.5L20 20",
        "apps": "M4 4h6v6H4z M14 4h6v6h-6z M4 14h6v6H4z M14 14h6v6h-6z",
        "app": "M6 4h12a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2z M9 9h6v6H9z",
        "myLocation": "M12 5a7 7 0 1 1 -0.01 0z M12 2v3 M12 19v3 M2 12h3 M19 12h3 M12 10a2 2 0 1 1 -0.01 0z",
        "place": "M12 21s-6-6.2-6-11a6 6 0 0 1 12 0c0 4.8-6 11-6 11z M12 8a2 2 0 1 1 -0.01 0z",
        "star": "M12 3.5l2.6 5.3 5.9 0.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-0.9z",
        "delete": "M5 7h14 M10 7V4h4v3 M7 7l1 13h8l1-13 M10 11v6 M14 11v6",
        "settings": "M12 8.5a3.5 3.5 0 1 1 -0.01 0z M12 2v3 M12 19v3 M2 12h3 M19 12h3 M4.9 4.9l2.1 2.1 M17 17l2.1 2.1 M4.9 19.1L7 17 M17 7l2.1-2.1",
        "refresh": "M19 12a7 7 0 1 1 -2-4.9 M19 4v4h-4"
    })

    path: paths[name] !== undefined ? paths[name] : ""
    strokeWidth: 2
}
