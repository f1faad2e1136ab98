// Program entry: picks the launch mode, opens its window and runs the event
// loop until the window is closed.
#include "app/run.hpp"

int main() { return quelmira::runApplication(quelmira::processEnvironment()); }
