// The application's one icon family: thin outline icons on a 24-unit grid,
// drawn (no image plugin, no icon theme) in `color`, by name. A screen adds
// a name to the catalogue below rather than drawing an icon of its own.
//   Icon { name: "back"; color: Theme.foreground }
//   ToolButton { contentItem: Icon { name: "delete"; color: Theme.foreground } }
import QtQuick

PathIcon {
    id: root
    objectName: "icon"

    property string name

    readonly property var catalogue: ({
        "add": "M12 5v14M5 12h14",
        "back": "M20 12H4M10 6l-6 6 6 6",
        "check": "M5 12.5l4.5 4.5L19 7",
        "chevronDown": "M6 9l6 6 6-6",
        "chevronRight": "M9 6l6 6-6 6",
        "close": "M6 6l12 12M18 6L6 18",
        "copy": "M9 9h11v11H9zM5 15H4V4h11v1",
        "delete": "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
        "edit": "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
        "error": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7.5v5.5M12 16.2v.1",
        "info": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v5.5M12 7.8v.1",
        "more": "M12 5.5v.1M12 12v.1M12 18.5v.1",
        "qr": "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 18h2",
        "refresh": "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4.5H15",
        "settings": "M19.27 9.78L21.74 9.75L21.74 14.25L19.27 14.22A7.6 7.6 0 0 1 18.71 15.57L20.48 17.3L17.3 20.48L15.57 18.71A7.6 7.6 0 0 1 14.22 19.27L14.25 21.74L9.75 21.74L9.78 19.27A7.6 7.6 0 0 1 8.43 18.71L6.7 20.48L3.52 17.3L5.29 15.57A7.6 7.6 0 0 1 4.73 14.22L2.26 14.25L2.26 9.75L4.73 9.78A7.6 7.6 0 0 1 5.29 8.43L3.52 6.7L6.7 3.52L8.43 5.29A7.6 7.6 0 0 1 9.78 4.73L9.75 2.26L14.25 2.26L14.22 4.73A7.6 7.6 0 0 1 15.57 5.29L17.3 3.52L20.48 6.7L18.71 8.43A7.6 7.6 0 0 1 19.27 9.78ZM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
        "search": "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L20 20",
        "warning": "M12 3.5L2.5 20h19zM12 10v4.5M12 17.3v.1"
    })

    path: catalogue[name] !== undefined ? catalogue[name] : ""
    strokeWidth: 1.8
}
