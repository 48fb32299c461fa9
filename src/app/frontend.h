#pragma once
// The front-end's start-up and run, after the application object exists.
#include "common/device_paths.h"

#include <string>

class QApplication;

namespace diag {

// Builds the window and everything in it, starts the bus client on host:port,
// runs the event loop and returns its exit code once the loop ends (SIGTERM and
// SIGINT end it too); the bus client is shut down before returning.
int run_frontend(QApplication& app, const DevicePaths& paths, const std::string& host, int port);

}  // namespace diag
