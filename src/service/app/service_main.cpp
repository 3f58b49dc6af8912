// gorewright-service: the HTTP service alone, in the foreground.
#include "service/app/service_cli.hpp"

int main(int argc, char **argv) { return gw::service::run_service_command(argc, argv); }
