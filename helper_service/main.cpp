// quilvpn_helper: the privileged helper service.
#include "helper_service/service/helper_main.h"

int main(int argc, char** argv) { return ql::helper::HelperMain(argc, argv); }
