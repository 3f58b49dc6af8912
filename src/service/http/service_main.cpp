// gorewright-service: the HTTP service alone, in the foreground.
#include "service/http/service_cli.hpp"

int main(int argc, char **argv) { return gw::service::run_service_command(argc, argv); }
