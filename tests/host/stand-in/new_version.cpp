// A new version for the update tests that never says it is ready: with
// NURVO_STAND_IN "hang" it waits until it is ended, with "end" it ends at
// once with 1. It writes its process id to NURVO_STAND_IN_PID first.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>

int main() {
    if (const char* file = std::getenv("NURVO_STAND_IN_PID")) std::ofstream(file, std::ios::app) << ::getpid() << "\n";
    const char* how = std::getenv("NURVO_STAND_IN");
    if (how && std::strcmp(how, "hang") == 0)
        for (;;) ::pause();
    return 1;
}
