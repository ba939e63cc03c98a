// consolefilter: copies the lines of standard input that the console shows
// (sim/launch/consolefilter.h) to standard output, each as soon as it is read.
#include "sim/launch/consolefilter.h"

#include <cstdio>
#include <iostream>
#include <string>

int main()
{
    std::ios::sync_with_stdio(false);
    std::string line;
    while (std::getline(std::cin, line)) {
        for (const std::string& part : sim::ConsoleLines(line)) {
            if (sim::ShownOnConsole(part)) std::cout << part << '\n' << std::flush;
        }
    }
    return 0;
}
