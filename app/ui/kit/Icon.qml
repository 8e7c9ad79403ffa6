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
        "app": "M6 4h12a2 2 0 0 1 2 2v12a2 2 0 0 1-2 2H6a2 2 0 0 1-2-2V6a2 2 0 0 1 2-2zM9 9h6v6H9z",
        "apps": "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h6v6h-6z",
        "arrowForward": "M5 12h14M13 6l6 6-6 6",
        "back": "M20 12H4M10 6l-6 6 6 6",
        "battery": "M9.5 4V2.5h5V4M8 4h8a1 1 0 0 1 1 1v15a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1zM12 9v5M12 17.3v.1",
        "batteryOk": "M9.5 4V2.5h5V4M8 4h8a1 1 0 0 1 1 1v15a1 1 0 0 1-1 1H8a1 1 0 0 1-1-1V5a1 1 0 0 1 1-1zM13 8l-3 5h4l-3 5",
        "blocked": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM5.6 5.6l12.8 12.8",
        "camera": "M4 7h3.5L9 5h6l1.5 2H20a1 1 0 0 1 1 1v10a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1V8a1 1 0 0 1 1-1zM12 16.5a3.5 3.5 0 1 0 0-7 3.5 3.5 0 0 0 0 7z",
        "campaign": "M4 10v4a1 1 0 0 0 1 1h2l6 4V5L7 9H5a1 1 0 0 0-1 1zM7 15v4M17 9.5a3.5 3.5 0 0 1 0 5M19.5 7a7 7 0 0 1 0 10",
        "check": "M5 12.5l4.5 4.5L19 7",
        "chevronDown": "M6 9l6 6 6-6",
        "chevronRight": "M9 6l6 6-6 6",
        "clearAll": "M5 8h14M7 12h12M9 16h12",
        "clipboard": "M9 4H6a1 1 0 0 0-1 1v15a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V5a1 1 0 0 0-1-1h-3M9 3h6v3H9z",
        "close": "M6 6l12 12M18 6L6 18",
        "cloud": "M7 19h10.5a4.5 4.5 0 0 0 .6-9A6.5 6.5 0 0 0 5.7 11.1 4 4 0 0 0 7 19z",
        "copy": "M9 9h11v11H9zM5 15H4V4h11v1",
        "delete": "M4 7h16M10 11v6M14 11v6M6 7l1 13h10l1-13M9 7V4h6v3",
        "download": "M12 4v11M7 10l5 5 5-5M5 20h14",
        "edit": "M4 20h4L19 9l-4-4L4 16zM13 7l4 4",
        "error": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 7.5v5.5M12 16.2v.1",
        "eye": "M2.5 12S6 5.5 12 5.5 21.5 12 21.5 12 18 18.5 12 18.5 2.5 12 2.5 12zM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
        "eyeOff": "M3.5 3.5l17 17M10.5 5.7A9 9 0 0 1 12 5.5c6 0 9.5 6.5 9.5 6.5a16 16 0 0 1-3 3.8M6.7 6.8C4 8.6 2.5 12 2.5 12S6 18.5 12 18.5a9 9 0 0 0 4.9-1.4M9.9 9.9a3 3 0 0 0 4.2 4.2",
        "fingerprint": "M5.5 9.5a7.2 7.2 0 0 1 13 0M7 13a5 5 0 0 1 10 0c0 2.5-.5 4.5-1.5 6.5M9.5 13a2.5 2.5 0 0 1 5 0c0 3-1 5.5-2.5 7.5M12 13c0 2.5-.8 4.5-2.3 6.2M7 16.5c-.3 1-.7 2-1.3 2.8",
        "folder": "M3 7a1 1 0 0 1 1-1h5l2 2h9a1 1 0 0 1 1 1v9a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z",
        "globe": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM3 12h18M12 3c2.4 2.6 3.6 5.6 3.6 9s-1.2 6.4-3.6 9M12 3C9.6 5.6 8.4 8.6 8.4 12s1.2 6.4 3.6 9",
        "globeSearch": "M20 11a8 8 0 1 0-8.5 8M4 11h8M11.5 3C9.4 5.3 8.4 8 8.4 11s1 5.7 3.1 8M11.5 3c1.7 1.8 2.7 3.9 3 6.2M17.5 20a2.5 2.5 0 1 0 0-5 2.5 2.5 0 0 0 0 5zM19.3 19.3L21 21",
        "info": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM12 11v5.5M12 7.8v.1",
        "key": "M11.5 15a3.5 3.5 0 1 1-7 0 3.5 3.5 0 1 1 7 0zM10.5 12.5L19 4M15.5 7.5l2.5 2.5M17.5 5.5l2 2",
        "lan": "M9 3h6v5H9zM3 16h6v5H3zM15 16h6v5h-6zM12 8v4M6 16v-4h12v4",
        "lock": "M6 11h12v10H6zM8.5 11V7.5a3.5 3.5 0 0 1 7 0V11M12 15v2.5",
        "mic": "M12 3a3 3 0 0 1 3 3v5a3 3 0 0 1-6 0V6a3 3 0 0 1 3-3zM6 11a6 6 0 0 0 12 0M12 17v4",
        "minusCircle": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM8 12h8",
        "more": "M12 5.5v.1M12 12v.1M12 18.5v.1",
        "myLocation": "M12 19a7 7 0 1 0 0-14 7 7 0 0 0 0 14zM12 2v3M12 19v3M2 12h3M19 12h3M12 14a2 2 0 1 0 0-4 2 2 0 0 0 0 4z",
        "note": "M14 3H6a1 1 0 0 0-1 1v16a1 1 0 0 0 1 1h12a1 1 0 0 0 1-1V8zM14 3v5h5M8.5 13h7M8.5 17h7",
        "pauseCircle": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM10 9v6M14 9v6",
        "place": "M12 21s-6-6.2-6-11a6 6 0 0 1 12 0c0 4.8-6 11-6 11zM12 12a2 2 0 1 0 0-4 2 2 0 0 0 0 4z",
        "plusCircle": "M12 21a9 9 0 1 0 0-18 9 9 0 0 0 0 18zM8 12h8M12 8v8",
        "power": "M12 3v8M7.5 6.5a7 7 0 1 0 9 0",
        "qr": "M4 4h6v6H4zM14 4h6v6h-6zM4 14h6v6H4zM14 14h2v2h-2zM18 18h2v2h-2zM14 18h2",
        "refresh": "M19.5 12a7.5 7.5 0 1 1-2.2-5.3M19.5 4.5v4.5H15",
        "restart": "M4.5 12a7.5 7.5 0 1 0 2.2-5.3M4.5 4.5V9H9",
        "rules": "M4 7h16M7 12h10M10 17h4",
        "screenshot": "M8 2.5h8A1.5 1.5 0 0 1 17.5 4v16a1.5 1.5 0 0 1-1.5 1.5H8A1.5 1.5 0 0 1 6.5 20V4A1.5 1.5 0 0 1 8 2.5zM10.5 18.5h3",
        "search": "M10.5 17a6.5 6.5 0 1 0 0-13 6.5 6.5 0 0 0 0 13zM15.5 15.5L20 20",
        "server": "M4 4h16v6H4zM4 14h16v6H4zM7.5 7h.1M7.5 17h.1",
        "settings": "M19.27 9.78L21.74 9.75L21.74 14.25L19.27 14.22A7.6 7.6 0 0 1 18.71 15.57L20.48 17.3L17.3 20.48L15.57 18.71A7.6 7.6 0 0 1 14.22 19.27L14.25 21.74L9.75 21.74L9.78 19.27A7.6 7.6 0 0 1 8.43 18.71L6.7 20.48L3.52 17.3L5.29 15.57A7.6 7.6 0 0 1 4.73 14.22L2.26 14.25L2.26 9.75L4.73 9.78A7.6 7.6 0 0 1 5.29 8.43L3.52 6.7L6.7 3.52L8.43 5.29A7.6 7.6 0 0 1 9.78 4.73L9.75 2.26L14.25 2.26L14.22 4.73A7.6 7.6 0 0 1 15.57 5.29L17.3 3.52L20.48 6.7L18.71 8.43A7.6 7.6 0 0 1 19.27 9.78ZM12 15a3 3 0 1 0 0-6 3 3 0 0 0 0 6z",
        "shield": "M12 3l8 3.5V12c0 4.6-3.4 8.4-8 9.5-4.6-1.1-8-4.9-8-9.5V6.5z",
        "split": "M12 21v-8M12 13L6 5M12 13l6-8M6 5v5M6 5h5M18 5v5M18 5h-5",
        "star": "M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8-5.2-2.7-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z",
        "stop": "M7 7h10v10H7z",
        "sync": "M19.5 12a7.5 7.5 0 0 1-13 5.1M4.5 12a7.5 7.5 0 0 1 13-5.1M17.5 3v4h-4M6.5 21v-4h4",
        "vpnLock": "M12 3l7 3v5c0 4.2-2.9 7.9-7 9-4.1-1.1-7-4.8-7-9V6zM9.5 12h5v4h-5zM10.5 12v-1.5a1.5 1.5 0 0 1 3 0V12",
        "wand": "M4 20L15 9M13 7l4 4M18 3v3M16.5 4.5h3M20.5 10v2M19.5 11h2M9 3.5v2M8 4.5h2",
        "warning": "M12 3.5L2.5 20h19zM12 10v4.5M12 17.3v.1"
    })

    path: catalogue[name] !== undefined ? catalogue[name] : ""
    strokeWidth: 1.8
}
