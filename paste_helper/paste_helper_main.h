#pragma once
// The paste helper's command line. The first argument is compared exactly
// (letter case included); arguments beyond those a command takes are
// ignored.
//
// | command                      | does                                    | exit code |
// |------------------------------|-----------------------------------------|-----------|
// | --register                   | file-manager actions for every user     | 0, 13 not written |
// | --unregister                 | removes those                           | 0, 13 not removed |
// | --register-user              | file-manager actions for this user      | 0, 13 |
// | --unregister-user            | removes those                           | 0, 13 |
// | paste FOLDER                 | one paste into FOLDER                   | 0 saved, 1 nothing usable (after the
// message), 2 FOLDER empty, 3 no clipboard (no display) | | --watch                      | the hot-key watcher | 0
// ended or another watcher runs, 12 no display, 14 the hot key refused | | --config IMAGE TEXT          | stores
// "ImageFormat" and "TextFormat"   | 0, 13 not stored | | --version                    | prints the version | 0 | |
// anything else, an argument missing, nothing | prints the usage         | 11 |

namespace ql::paste {

inline constexpr int kExitOk = 0;
inline constexpr int kExitUsage = 11;
inline constexpr int kExitNoWindow = 12;
inline constexpr int kExitNotStored = 13;
inline constexpr int kExitHotKeyRefused = 14;

int PasteHelperMain(int argc, char** argv);

}  // namespace ql::paste
