// ql_paste_helper: pastes the clipboard into a folder as a file.
#include "paste_helper/paste_helper_main.h"

int main(int argc, char** argv) { return ql::paste::PasteHelperMain(argc, argv); }
