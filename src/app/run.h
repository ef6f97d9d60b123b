#pragma once

namespace orvane::app {

// Runs the application until it exits; returns the process exit code.
int run(int argc, char** argv);

}
