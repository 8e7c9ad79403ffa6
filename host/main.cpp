// The desktop host: the application library comes from the "data" folder
// beside the program (its run path), and its entry point builds the root view.
#include "app/app.h"
#include "host/application/host_main.h"

int main(int argc, char** argv) { return ql::host::HostMain(argc, argv, &ql::createAppRoot, &ql::reportUiFailure); }
