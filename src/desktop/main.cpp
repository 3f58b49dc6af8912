// gorewright: for now the service in the foreground, like gorewright-service; the desktop
// window comes with the launcher.
#include "service/http/service_cli.hpp"

int main(int argc, char **argv) { return gw::service::run_service_command(argc, argv); }
