// Stands in for a main program that does not end when it is told to: it ignores
// SIGTERM and waits. The takeover must give up on it.
#include <csignal>
#include <unistd.h>

int main()
{
    std::signal(SIGTERM, SIG_IGN);
    for (;;) ::pause();
}
