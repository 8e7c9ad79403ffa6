// The desktop host: loads the application and hands it the command line.
#include "app/app.h"

int main(int argc, char** argv) { return ql::runApplication(argc, argv); }
